// Hand-written validators for the number rules (strtod and from_chars accept
// forms the rules refuse, such as hexadecimal), then a conversion of the
// validated digits.
#include "common/parse_rules.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "common/errors.h"
#include "common/value_excerpt.h"

namespace zarner {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits with single underscores between two digits, starting at pos; appends
// the digits to out and advances pos. Returns the number of digits read.
size_t read_digits(std::string_view s, size_t& pos, std::string& out) {
  size_t count = 0;
  while (pos < s.size()) {
    if (is_digit(s[pos])) {
      out.push_back(s[pos++]);
      ++count;
    } else if (s[pos] == '_' && count > 0 && pos + 1 < s.size() && is_digit(s[pos + 1])) {
      ++pos;
    } else {
      break;
    }
  }
  return count;
}

[[noreturn]] void fail(std::string_view kind, std::string_view what, std::string_view text) {
  throw ParseError("could not read " + std::string(what) + " as " + std::string(kind) + ": '" +
                   value_excerpt(text) + "'");
}

// The cleaned text of a decimal (underscores removed), or empty when it does not read.
std::string clean_decimal(std::string_view raw) {
  std::string body = trim_unicode(raw);
  std::string out;
  size_t pos = 0;
  if (pos < body.size() && (body[pos] == '+' || body[pos] == '-')) out.push_back(body[pos++]);
  std::string word = lower(std::string_view(body).substr(pos));
  if (word == "inf" || word == "infinity" || word == "nan") return out + word;
  size_t int_digits = read_digits(body, pos, out);
  size_t frac_digits = 0;
  if (pos < body.size() && body[pos] == '.') {
    out.push_back('.');
    ++pos;
    frac_digits = read_digits(body, pos, out);
  }
  if (int_digits + frac_digits == 0) return {};
  if (pos < body.size() && (body[pos] == 'e' || body[pos] == 'E')) {
    out.push_back('e');
    ++pos;
    if (pos < body.size() && (body[pos] == '+' || body[pos] == '-')) out.push_back(body[pos++]);
    if (read_digits(body, pos, out) == 0) return {};
  }
  if (pos != body.size()) return {};
  return out;
}

// The non-ASCII white space of Unicode, as UTF-8.
constexpr std::string_view kUnicodeSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

enum class End { front, back };

// Bytes of the white-space character at that end of the text (0 when none).
// UTF-8 lead bytes never occur inside a character, so a match at the back is
// a whole character too.
std::size_t space_at(std::string_view text, End end) {
  if (text.empty()) return 0;
  if (is_space(end == End::front ? text.front() : text.back())) return 1;
  for (std::string_view space : kUnicodeSpaces) {
    if (end == End::front ? text.starts_with(space) : text.ends_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' ||
         (c >= '\x1c' && c <= '\x1f');
}

std::string trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && is_space(text[b])) ++b;
  while (e > b && is_space(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::string trim_unicode(std::string_view text) {
  while (std::size_t n = space_at(text, End::front)) text.remove_prefix(n);
  while (std::size_t n = space_at(text, End::back)) text.remove_suffix(n);
  return std::string(text);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool try_parse_decimal(std::string_view text, double& out) {
  std::string clean = clean_decimal(text);
  if (clean.empty()) return false;
  // The validated text holds only sign, digits, point, exponent or inf/nan,
  // so strtod (C locale) reads exactly what the rule accepts; overflow gives inf.
  errno = 0;
  out = std::strtod(clean.c_str(), nullptr);
  return true;
}

double parse_decimal(std::string_view text, std::string_view what) {
  double value = 0;
  if (!try_parse_decimal(text, value)) fail("a decimal number", what, text);
  return value;
}

std::int64_t parse_whole(std::string_view text, std::string_view what) {
  std::string body = trim_unicode(text);
  std::string digits;
  size_t pos = 0;
  bool negative = false;
  if (pos < body.size() && (body[pos] == '+' || body[pos] == '-')) negative = body[pos++] == '-';
  if (read_digits(body, pos, digits) == 0 || pos != body.size()) fail("a whole number", what, text);
  if (negative) digits.insert(digits.begin(), '-');
  std::int64_t value = 0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) {
    fail("a whole number (64-bit)", what, text);
  }
  return value;
}

bool parse_switch(std::string_view text) {
  std::string t = lower(text);
  return t == "y" || t == "true" || t == "1" || t == "on" || t == "yes";
}

bool parse_strict_switch(std::string_view text) { return lower(text) == "true"; }

std::string parse_trimmed_lower(std::string_view text) { return lower(trim_unicode(text)); }

std::vector<std::string> parse_pair_list(std::string_view text) {
  std::string raw = trim_unicode(text);
  std::vector<std::string> pairs;
  size_t start = 0;
  while (start <= raw.size()) {
    size_t comma = raw.find(',', start);
    if (comma == std::string::npos) comma = raw.size();
    std::string piece = trim_unicode(std::string_view(raw).substr(start, comma - start));
    for (char& c : piece) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!piece.empty()) pairs.push_back(piece);
    start = comma + 1;
  }
  return pairs;
}

}  // namespace zarner
