// A byte that is not part of a well-formed character never stops an error
// from being shown: it is kept apart and shown as U+FFFD.
#include "exchange/peer_text.h"

#include <algorithm>

#include "common/utf8.h"

namespace zarner {
namespace {

constexpr std::size_t kQuotedBodyChars = 300;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

bool breaks_the_line(char32_t code) {
  return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029;
}

namespace {

void redact_in_place(std::string& text, const Secrets& ordered) {
  for (const std::string& secret : ordered) {
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
      text.replace(at, secret.size(), "***");
    }
  }
}

// Non-empty secrets, longest first, so a secret inside another goes with it.
Secrets longest_first(const Secrets& secrets) {
  Secrets ordered;
  for (const auto& secret : secrets) {
    if (!secret.empty()) ordered.push_back(secret);
  }
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return ordered;
}

AnswerDocument redact_values(const AnswerDocument& value, const Secrets& ordered) {
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    redact_in_place(text, ordered);
    return text;
  }
  if (value.is_array()) {
    AnswerDocument out = AnswerDocument::array();
    for (const auto& item : value) out.push_back(redact_values(item, ordered));
    return out;
  }
  if (value.is_object()) {
    AnswerDocument out = AnswerDocument::object();
    for (const auto& [key, item] : value.items()) {
      std::string name = key;
      redact_in_place(name, ordered);
      out[name] = redact_values(item, ordered);
    }
    return out;
  }
  return value;
}

}  // namespace

std::string redact(std::string_view text, const Secrets& secrets) {
  std::string out(text);
  redact_in_place(out, longest_first(secrets));
  return out;
}

AnswerDocument redact_document(const AnswerDocument& document, const Secrets& secrets) {
  return redact_values(document, longest_first(secrets));
}

std::string one_line(std::string_view text, std::size_t max_chars) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < text.size() && chars < max_chars; ++chars) {
    char32_t code = 0;
    const std::size_t length = utf8_char(text, pos, code);
    if (length == 0) {
      out += kReplacement;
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
  return one_line(redact(body, secrets), kQuotedBodyChars);
}

}  // namespace zarner
