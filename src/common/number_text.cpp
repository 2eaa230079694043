// std::to_chars gives the shortest round-trip digits; the layout (where the
// point goes, when to use an exponent) is ours, so it matches what every
// reader of stored values expects.
#include "common/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <vector>

namespace zarner {
namespace {

// Shortest significant digits and decimal exponent of a finite, non-zero value:
// value = 0.d1d2d3... * 10^(exponent+1), i.e. d1.d2d3... * 10^exponent.
struct Digits {
  // Holds no point and no trailing zeros, and at least one digit: 65000 is "65" with exponent 4.
  std::string digits;
  int exponent;
};

Digits shortest_digits(double magnitude) {
  char buf[64];
  // The shortest scientific form of a double has at most 17 digits plus sign, point and exponent,
  // so 64 characters are enough and the result code needs no check.
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = text.substr(e + 1);
  // from_chars takes a minus but refuses a plus, so "+04" would leave the exponent at 0.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return {digits, exponent};
}

// One digit gets no point ("1e-05"), more get one after the first ("2.5e+16"). The exponent has a
// sign and at least two digits.
std::string with_exponent(const Digits& d) {
  std::string out(1, d.digits[0]);
  if (d.digits.size() > 1) {
    out += '.';
    out += d.digits.substr(1);
  }
  char exp_buf[16];
  std::snprintf(exp_buf, sizeof exp_buf, "e%c%02d", d.exponent < 0 ? '-' : '+', std::abs(d.exponent));
  return out + exp_buf;
}

// The exponent decides where the point goes. 0.0012 ("12", -3) gets two zeros after "0."; 65000
// ("65", 4) gets three zeros and ".0"; 12.5 ("125", 1) is split after two digits.
std::string plain_layout(const Digits& d) {
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent < 0) {
    return "0." + std::string(static_cast<size_t>(-d.exponent - 1), '0') + d.digits;
  }
  if (d.exponent + 1 >= n) {
    return d.digits + std::string(static_cast<size_t>(d.exponent + 1 - n), '0') + ".0";
  }
  return d.digits.substr(0, static_cast<size_t>(d.exponent + 1)) + "." +
         d.digits.substr(static_cast<size_t>(d.exponent + 1));
}

}  // namespace

std::string plain_number(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // signbit also sees the sign of negative zero, which a comparison with 0 would miss, so -0.0
  // gives "-0.0".
  const std::string sign = std::signbit(value) ? "-" : "";
  if (value == 0) return sign + "0.0";
  Digits d = shortest_digits(std::fabs(value));
  // 0.0001 (exponent -4) is still written plainly, 0.00001 becomes "1e-05"; at the upper end the
  // exponent form starts with 1e16.
  if (d.exponent < -4 || d.exponent >= 16) return sign + with_exponent(d);
  return sign + plain_layout(d);
}

std::string plain_number(std::int64_t value) { return std::to_string(value); }

std::string fixed(double value, int decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // glibc's printf rounds the exact binary value and breaks exact ties to even.
  char buf[512];
  // snprintf returns the full length even when it had to cut the text, so that length sizes the
  // second buffer. The largest double has 309 integer digits, so only a large decimals count leads
  // there.
  int size = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  if (size >= 0 && static_cast<size_t>(size) < sizeof buf) return std::string(buf, static_cast<size_t>(size));
  std::vector<char> big(static_cast<size_t>(size) + 1);
  std::snprintf(big.data(), big.size(), "%.*f", decimals, value);
  return std::string(big.data(), static_cast<size_t>(size));
}

std::string fixed_signed(double value, int decimals) {
  std::string text = fixed(value, decimals);
  if (!text.empty() && text[0] != '-') text.insert(text.begin(), '+');
  return text;
}

std::string fixed_grouped(double value, int decimals) {
  std::string text = fixed(value, decimals);
  if (!std::isfinite(value)) return text;
  size_t start = (text[0] == '-') ? 1 : 0;
  size_t point = text.find('.');
  size_t end = point == std::string::npos ? text.size() : point;
  // Working from the right keeps the positions still to visit unchanged. For 12345.68 the comma
  // goes in at 2, then i is 2 and the loop ends; start keeps a comma from following the minus of
  // -123.00.
  for (size_t i = end; i > start + 3; i -= 3) text.insert(i - 3, 1, ',');
  return text;
}

}  // namespace zarner
