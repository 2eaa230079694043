// A size is the double the caller holds. Several decimal texts read back as one
// double once its spacing is wider than the size step (above 2^26 coins with 8
// decimals), and the exchange compares the text with the decimal amount it
// holds, so the size text is the smallest text of the step that reads back as
// the double: no amount of the step that the bot reads as this double is below
// it. Where no text of the step reads back as the double, the exact value is cut.
#include "exchange/order_body.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/errors.h"
#include "common/number_text.h"

namespace zarner {
namespace {

// Every double's binary fraction ends within 1074 decimals.
constexpr int kExactDecimals = 1074;

// The exact value of a finite double of 0 or more as decimal digits with
// kExactDecimals implied decimals (no point).
std::string exact_digits(double value) {
  std::string text(kExactDecimals + 320, '\0');
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, kExactDecimals);
  text.resize(static_cast<std::size_t>(result.ptr - text.data()));
  text.erase(text.find('.'), 1);
  return text;
}

// a - b for digit strings with the same implied decimals, a not below b.
std::string minus(std::string a, const std::string& b_digits) {
  const std::string b = std::string(a.size() - b_digits.size(), '0') + b_digits;
  int borrow = 0;
  for (std::size_t i = a.size(); i-- > 0;) {
    int digit = (a[i] - '0') - (b[i] - '0') - borrow;
    borrow = digit < 0 ? 1 : 0;
    a[i] = static_cast<char>('0' + digit + 10 * borrow);
  }
  return a;
}

// One added to the last digit.
std::string plus_one(std::string digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  return "1" + digits;
}

// a + b for digit strings with the same implied decimals.
std::string plus(std::string a, std::string b) {
  if (a.size() < b.size()) a.swap(b);
  b.insert(0, a.size() - b.size(), '0');
  int carry = 0;
  for (std::size_t i = a.size(); i-- > 0;) {
    const int digit = (a[i] - '0') + (b[i] - '0') + carry;
    carry = digit / 10;
    a[i] = static_cast<char>('0' + digit % 10);
  }
  return carry != 0 ? "1" + a : a;
}

// The digit string modulo `units` (a step's units, at most 10^18, so the
// running remainder times ten still fits).
std::uint64_t remainder(const std::string& digits, std::uint64_t units) {
  std::uint64_t rest = 0;
  for (char c : digits) rest = (rest * 10 + static_cast<std::uint64_t>(c - '0')) % units;
  return rest;
}

// A plain decimal text without its point: "0.0512" -> "00512".
std::string without_point(std::string text) {
  const std::size_t point = text.find('.');
  if (point != std::string::npos) text.erase(point, 1);
  return text;
}

// A size text without trailing zeros after the point, and without a trailing point.
std::string trimmed_size(std::string text) {
  if (text.find('.') == std::string::npos) return text;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// Digits with `decimals` implied decimals as plain text: "0012345", 2 -> "123.45".
std::string with_point(const std::string& digits, int decimals) {
  const auto places = static_cast<std::size_t>(decimals);
  const std::string padded =
      digits.size() > places ? digits : std::string(places + 1 - digits.size(), '0') + digits;
  const std::size_t integer = padded.size() - places;
  const std::size_t start = std::min(padded.find_first_not_of('0'), integer - 1);
  return padded.substr(start, integer - start) + "." + padded.substr(integer);
}

// The double a plain decimal text reads as.
double read_back(const std::string& text) {
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The size of a finite double of 0 or more as digits with `decimals` implied
// decimals: the smallest such number that reads back as the double, else the
// cut of its exact value. The numbers that read back as it start half the gap
// to the next smaller double below it; the two steps after the cut of that
// start are the only candidates (the start itself reads back as the double
// when the tie goes its way).
std::string size_digits(double value, int decimals) {
  if (value == 0.0) return std::string(static_cast<std::size_t>(decimals) + 1, '0');
  const double half_gap = (value - std::nextafter(value, 0.0)) / 2;
  const std::string start = minus(exact_digits(value), exact_digits(half_gap));
  const std::string low = start.substr(0, start.size() - static_cast<std::size_t>(kExactDecimals - decimals));
  if (read_back(with_point(low, decimals)) == value) return low;
  const std::string next = plus_one(low);
  return read_back(with_point(next, decimals)) == value ? next : low;
}

// The size text with exactly `decimals` decimals, cut toward zero.
std::string cut_decimal(double value, int decimals, const char* what) {
  if (!std::isfinite(value)) {
    throw ExchangeError(std::string("OKX order ") + what + " is not a finite number: " + plain_number(value));
  }
  const std::string text = with_point(size_digits(std::fabs(value), decimals), decimals);
  return value < 0.0 ? "-" + text : text;
}

// Nothing is sold of a quantity below 0; one that is not finite stays so, and is refused.
double sale_quantity(double base_qty) { return std::isfinite(base_qty) ? std::max(base_qty, 0.0) : base_qty; }

}  // namespace

std::string buy_size_text(double quote_usdt) { return cut_decimal(quote_usdt, 2, "amount"); }

std::string sell_size_text(double base_qty, const ExactDecimal& step) {
  const std::string cut = cut_decimal(sale_quantity(base_qty), step.decimals, "quantity");
  std::string digits = without_point(cut);
  digits = minus(digits, std::to_string(remainder(digits, step.units)));
  return trimmed_size(with_point(digits, step.decimals));
}

std::string sell_size_up_text(double base_qty, const ExactDecimal& step) {
  const std::string cut = cut_decimal(sale_quantity(base_qty), step.decimals, "quantity");
  const std::string digits = without_point(cut);
  const std::uint64_t rest = remainder(digits, step.units);
  if (base_qty <= 0.0 || (rest == 0 && read_back(cut) == base_qty)) return trimmed_size(cut);
  // The next multiple above the cut, which lies below the quantity or off the
  // step: the first multiple of the step that reads back above the cut.
  return trimmed_size(with_point(plus(minus(digits, std::to_string(rest)), std::to_string(step.units)),
                                 step.decimals));
}

bool size_below(const std::string& size, const ExactDecimal& minimum) {
  const std::size_t point = size.find('.');
  const std::string whole = size.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : size.substr(point + 1);
  const auto decimals = std::max(fraction.size(), static_cast<std::size_t>(minimum.decimals));
  std::string a = whole + fraction + std::string(decimals - fraction.size(), '0');
  std::string b = std::to_string(minimum.units) + std::string(decimals - minimum.decimals, '0');
  a.erase(0, std::min(a.find_first_not_of('0'), a.size()));
  b.erase(0, std::min(b.find_first_not_of('0'), b.size()));
  return a.size() != b.size() ? a.size() < b.size() : a < b;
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

bool is_client_order_id(const std::string& id) {
  return id.rfind("zarnbuy", 0) == 0 || id.rfind("zarnsell", 0) == 0;
}

bool is_okx_order_id(const std::string& id) {
  return !id.empty() && id.size() <= 32 && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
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
