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

}  // namespace

std::string buy_size_text(double quote_usdt) { return cut_decimal(quote_usdt, 2, "amount"); }

std::string sell_size_text(double base_qty) {
  std::string text = cut_decimal(base_qty, 8, "quantity");
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

double sell_size_up(double base_qty) {
  const std::string cut = cut_decimal(base_qty, 8, "quantity");
  if (base_qty <= 0.0 || read_back(cut) == base_qty) return base_qty;
  // One step above the cut, which lies below the quantity: the first text of
  // the step that reads back above it.
  std::string digits = cut;
  digits.erase(digits.find('.'), 1);
  return read_back(with_point(plus_one(digits), 8));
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
