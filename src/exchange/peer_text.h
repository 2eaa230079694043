// Text that a peer made (an answer body, a state, an id) shown inside the
// bot's own lines: always one line, cut on whole UTF-8 characters, and with
// the request's credentials and signatures replaced by "***".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/answer_document.h"

namespace zarner {

// True for the code points that could end or break a line: C0, DEL, C1 and
// the Unicode line and paragraph separators.
bool breaks_the_line(char32_t code);

// The texts that must never appear in a line the bot writes: the API key,
// secret and passphrase, and the signatures of the request's attempts.
using Secrets = std::vector<std::string>;

// The most characters of a peer's text that a display text shows (see
// display_text.h); a quoted body shows fewer.
constexpr std::size_t kLongestShownChars = 1000;

// The text with every echo of every non-empty secret replaced: the secret as
// it is and in its percent-encoded, JSON-escaped and HTML-escaped forms (see
// secret_echo.h). Echoes that overlap become a single "***".
std::string redact(std::string_view text, const Secrets& secrets);

// True when the text holds an echo of a non-empty secret, in any form that
// `redact` replaces: such a text is never taken as an id, a state or a
// currency, whatever else it looks like.
bool holds_secret(std::string_view text, const Secrets& secrets);

// The document for a display text: every echo of a secret replaced in its
// keys and texts as by `redact`, and each key or text cut after the first
// 4 * kLongestShownChars bytes of its redacted form, more than a display text
// ever shows.
AnswerDocument redact_document(const AnswerDocument& document, const Secrets& secrets);

// At most `max_chars` UTF-8 characters of the text on one line: control
// characters (C0, DEL, C1) and the Unicode line and paragraph separators
// become blanks, a byte that is not part of a well-formed character becomes
// U+FFFD. The cut never falls inside a character.
std::string one_line(std::string_view text, std::size_t max_chars = std::string_view::npos);

// The start of a response body for an error text: the body redacted, then its
// first 300 characters on one line.
std::string quoted_body(std::string_view body, const Secrets& secrets = {});

}  // namespace zarner
