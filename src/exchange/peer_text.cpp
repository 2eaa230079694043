// A byte that is not part of a well-formed character never stops an error
// from being shown: it is kept apart and shown as U+FFFD.
#include "exchange/peer_text.h"

#include "common/utf8.h"
#include "exchange/secret_echo.h"

namespace zarner {
namespace {

// Prepares foreign text for display by hiding secrets and flattening it to one line. Both
// redaction entry points first order the secrets through longest_first, then hand them to
// redact_in_place, directly for plain text or through the recursive redact_values for a document.
// one_line walks the text with utf8_char and asks breaks_the_line about each decoded character.
// quoted_body chains the two stages, redaction before the cut, and nothing is kept between calls.
constexpr std::size_t kQuotedBodyChars = 300;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

bool breaks_the_line(char32_t code) {
  return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029;
}

namespace {

// The end of the longest echo of any secret that starts at `pos`, or npos.
std::size_t longest_echo(std::string_view text, std::size_t pos, const Secrets& secrets) {
  std::size_t longest = std::string_view::npos;
  for (const std::string& secret : secrets) {
    if (!may_start_echo(text[pos], secret)) continue;
    const std::size_t end = secret_echo_end(text, pos, secret);
    if (end != std::string_view::npos && (longest == std::string_view::npos || end > longest)) longest = end;
  }
  return longest;
}

// Each stretch of echoes becomes one "***"; the scan ends, between two
// stretches, once the result holds `keep` bytes.
std::string redacted(std::string_view text, const Secrets& secrets, std::size_t keep) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (out.size() + (pos - copied) >= keep) {
      out.append(text.substr(copied, pos - copied));
      return out;
    }
    std::size_t end = longest_echo(text, pos, secrets);
    if (end == std::string_view::npos) {
      ++pos;
      continue;
    }
    // An echo that overlaps this one goes with it: no part of either shows.
    for (std::size_t inner = pos + 1; inner < end; ++inner) {
      const std::size_t further = longest_echo(text, inner, secrets);
      if (further != std::string_view::npos && further > end) end = further;
    }
    out.append(text.substr(copied, pos - copied));
    out += "***";
    pos = copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

AnswerDocument redact_values(const AnswerDocument& value, const Secrets& secrets) {
  // A display text shows at most kLongestShownChars characters, of at most four bytes each.
  constexpr std::size_t kKeep = 4 * kLongestShownChars;
  if (value.is_string()) return redacted(value.get_ref<const std::string&>(), secrets, kKeep);
  if (value.is_array()) {
    AnswerDocument out = AnswerDocument::array();
    for (const auto& item : value) out.push_back(redact_values(item, secrets));
    return out;
  }
  if (value.is_object()) {
    AnswerDocument out = AnswerDocument::object();
    for (const auto& [key, item] : value.items()) out[redacted(key, secrets, kKeep)] = redact_values(item, secrets);
    return out;
  }
  return value;
}

}  // namespace

std::string redact(std::string_view text, const Secrets& secrets) {
  return redacted(text, secrets, std::string_view::npos);
}

bool holds_secret(std::string_view text, const Secrets& secrets) { return redact(text, secrets) != text; }

AnswerDocument redact_document(const AnswerDocument& document, const Secrets& secrets) {
  return redact_values(document, secrets);
}

std::string one_line(std::string_view text, std::size_t max_chars) {
  std::string out;
  std::size_t chars = 0;
  // Each pass counts one output character, whether copied, blanked or replaced, so "\r\n" becomes
  // two blanks and counts as two.
  for (std::size_t pos = 0; pos < text.size() && chars < max_chars; ++chars) {
    char32_t code = 0;
    const std::size_t length = utf8_char(text, pos, code);
    if (length == 0) {
      out += kReplacement;
      // Only one byte is skipped, so a well-formed character right after a bad byte is still
      // decoded.
      ++pos;
    } else {
      if (breaks_the_line(code)) {
        out += ' ';
      } else {
        out.append(text.substr(pos, length));
      }
      pos += length;
    }
  }
  return out;
}

std::string quoted_body(std::string_view body, const Secrets& secrets) {
  // The characters shown take at most four bytes each: the rest of a long
  // body need not be searched.
  return one_line(redacted(body, secrets, 4 * kQuotedBodyChars), kQuotedBodyChars);
}

}  // namespace zarner
