// Where a secret stands in a text that a peer made, in any form an echo can
// give it: as it is, in another letter case, percent-encoded, JSON-escaped or
// HTML-escaped, each character on its own and up to two of these forms stacked.
#pragma once

#include <cstddef>
#include <string_view>

namespace zarner {

// The end of a stretch of `text` that starts at `pos` and reads as the
// non-empty `secret`, when the bytes there may each stand as they are (an
// ASCII letter in either case) or in an encoded form: percent-encoding (either case of hex, "+" for a blank),
// the JSON escapes (short forms, \uXXXX in either case, surrogate pairs) and
// the HTML character references (named, decimal, hexadecimal); npos when the
// text does not read so there. Of several such stretches the longest found.
std::size_t secret_echo_end(std::string_view text, std::size_t pos, std::string_view secret);

// True when an echo of `secret` may start with this byte: its first byte or
// the first byte of an encoded form.
bool may_start_echo(char byte, std::string_view secret);

}  // namespace zarner
