// The project's one UTF-8 decoder: what a character is, for every reader and
// writer of text (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarner {

// Length of the well-formed UTF-8 character at `pos` with its code point in
// `code`; 0 when the bytes there do not form one (also when `pos` is at or
// past the end).
std::size_t utf8_char(std::string_view text, std::size_t pos, char32_t& code);

// True when the whole text is well-formed UTF-8.
bool valid_utf8(std::string_view text);

// Appends the UTF-8 form of a code point; false, appending nothing, for a
// surrogate or a value above U+10FFFF.
bool append_utf8(std::string& out, char32_t code);

}  // namespace zarner
