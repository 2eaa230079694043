// Size texts are cut from the shortest decimal text that reads back as the
// same double, so 0.03 is "0.03" and not the binary 0.0299999....
#include "exchange/order_body.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/errors.h"
#include "common/number_text.h"

namespace zarner {
namespace {

// The shortest round-trip text of the value in plain decimal notation, cut
// after `decimals` digits behind the point (the point stays when there are any).
std::string cut_decimal(double value, int decimals, const char* what) {
  if (!std::isfinite(value)) {
    throw ExchangeError(std::string("OKX order ") + what + " is not a finite number: " + plain_number(value));
  }
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  const std::size_t point = text.find('.');
  if (point == std::string::npos) return text;
  return text.substr(0, std::min(text.size(), point + 1 + static_cast<std::size_t>(decimals)));
}

}  // namespace

std::string buy_size_text(double quote_usdt) {
  std::string text = cut_decimal(quote_usdt, 2, "amount");
  if (text.find('.') == std::string::npos) text += '.';
  while (text.size() - text.find('.') < 3) text += '0';
  return text;
}

std::string sell_size_text(double base_qty) {
  std::string text = cut_decimal(base_qty, 8, "quantity");
  if (text.find('.') == std::string::npos) return text;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

double sell_size_up(double base_qty) {
  const std::string cut = cut_decimal(base_qty, 8, "quantity");
  const std::string whole = cut_decimal(base_qty, 400, "quantity");
  if (cut == whole || base_qty <= 0.0) return base_qty;
  // One step of 1e-8 above the cut, counted in whole steps so that no binary
  // rounding can land below the cut again.
  const std::size_t point = cut.find('.');
  std::string digits = cut.substr(0, point) + cut.substr(point + 1);
  digits.append(8 - (cut.size() - point - 1), '0');
  std::uint64_t steps = 0;
  const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), steps);
  if (parsed.ec != std::errc() || steps == UINT64_MAX) return base_qty;
  ++steps;
  constexpr std::uint64_t kStepsPerCoin = 100000000;
  char up[48];
  std::snprintf(up, sizeof up, "%llu.%08llu", static_cast<unsigned long long>(steps / kStepsPerCoin),
                static_cast<unsigned long long>(steps % kStepsPerCoin));
  return std::strtod(up, nullptr);
}

AnswerDocument market_order_body(const std::string& inst_id, const std::string& side, const std::string& size,
                                 const std::string& target_ccy, const std::string& cl_ord_id) {
  AnswerDocument body = AnswerDocument::object();
  body["instId"] = inst_id;
  body["tdMode"] = "cash";
  body["side"] = side;
  body["ordType"] = "market";
  body["sz"] = size;
  body["tgtCcy"] = target_ccy;
  body["clOrdId"] = cl_ord_id;
  return body;
}

bool is_plain_order_id(const std::string& id, std::size_t longest) {
  if (id.empty() || id.size() > longest) return false;
  for (char c : id) {
    const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit) return false;
  }
  return true;
}

}  // namespace zarner
