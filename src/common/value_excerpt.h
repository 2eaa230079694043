// The part of a value that an error line shows: a setting's text can be any
// length, and an error line that echoes megabytes of it is no longer readable.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarner {

// Characters of a value an error line shows at most.
inline constexpr std::size_t kValueExcerptChars = 300;

// The text whole when it has at most kValueExcerptChars characters; else its
// first kValueExcerptChars characters followed by "...". Characters are
// well-formed UTF-8 sequences (common/utf8), never cut apart; a byte that
// starts none counts as one.
std::string value_excerpt(std::string_view text);

}  // namespace zarner
