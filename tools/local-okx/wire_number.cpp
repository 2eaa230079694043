// Plain decimal texts of the exchange's answers and their reading back.
#include "wire_number.h"

#include <charconv>
#include <cmath>
#include <regex>

namespace zarner::local_okx {

// Writes numbers as plain decimal text and reads such text back. Minus zero and non-finite values
// are written as "0".
std::string wire_number(double value) {
  if (!std::isfinite(value)) return "0";
  if (value == 0.0) return "0";
  char buffer[512];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return "0";
  return std::string(buffer, result.ptr);
}

std::string wire_number(std::int64_t value) { return std::to_string(value); }

std::optional<double> read_wire_number(const std::string& text) {
  static const std::regex decimal(R"(^-?[0-9]+(\.[0-9]+)?$|^-?\.[0-9]+$)");
  // The form is checked first because from_chars alone would accept "1e5" and would read "12abc"
  // as 12. ".5" passes, "5." does not.
  if (!std::regex_match(text, decimal)) return std::nullopt;
  double value = 0.0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace zarner::local_okx
