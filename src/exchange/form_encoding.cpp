// Form encoding of query maps, byte by byte over the UTF-8 text.
#include "exchange/form_encoding.h"

namespace zarner {

namespace {

// The ASCII ranges are spelled out, so the result does not depend on the locale as std::isalnum
// does.
bool stays_as_is(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-' || c == '~';
}

}  // namespace

std::string form_escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Where char is signed, byte 0xC3 would be negative and its shift would index before kHex; as
    // unsigned it gives 12 and 3, so "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (stays_as_is(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

std::string form_encode(const QueryMap& params) {
  std::string out;
  for (const auto& [key, value] : params) {
    // Each pair leaves at least its "=", so out is empty only before the first pair.
    if (!out.empty()) out += '&';
    out += form_escape(key);
    out += '=';
    out += form_escape(value);
  }
  return out;
}

}  // namespace zarner
