// Counts characters with the project's one UTF-8 decoder, so a cut never falls
// inside a sequence; bytes that form no character (stray continuation bytes,
// overlong forms, surrogates, cut-off sequences) are counted one by one, so a
// long run of them is cut like any other text.
#include "common/value_excerpt.h"

#include "common/utf8.h"

namespace zarner {
namespace {

// Bytes of the character at text[pos]: the whole well-formed sequence, else 1.
std::size_t char_length(std::string_view text, std::size_t pos) {
  char32_t code = 0;
  const std::size_t length = utf8_char(text, pos, code);
  return length == 0 ? 1 : length;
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
