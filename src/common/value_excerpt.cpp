// Counts characters by their UTF-8 lead bytes, so a cut never falls inside a
// sequence; bytes that form no sequence are counted one by one, so a long run
// of them is cut like any other text.
#include "common/value_excerpt.h"

namespace zarner {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Bytes of the character at text[pos]: the whole sequence that its lead byte
// announces when the continuation bytes are there, else 1.
std::size_t char_length(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xC2 && lead <= 0xDF                             ? 2
                                                                                        : 1;
  if (pos + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if (!is_continuation(static_cast<unsigned char>(text[pos + i]))) return 1;
  }
  return length;
}

}  // namespace

std::string value_excerpt(std::string_view text) {
  std::size_t pos = 0;
  for (std::size_t chars = 0; chars < kValueExcerptChars; ++chars) {
    if (pos >= text.size()) return std::string(text);
    pos += char_length(text, pos);
  }
  if (pos >= text.size()) return std::string(text);
  return std::string(text.substr(0, pos)) + "...";
}

}  // namespace zarner
