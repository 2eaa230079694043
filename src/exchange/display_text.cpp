// Display text of answer documents for error messages: every value type of a
// JSON document written in the bot's fixed, quote-and-brace form.
#include "exchange/display_text.h"

#include <cstdio>

#include "common/number_text.h"
#include "common/utf8.h"
#include "exchange/peer_text.h"

namespace zarner {

namespace {

// `form` must be a printf format that takes one unsigned value. The buffer holds a backslash, "u",
// up to five hex digits and the closing zero; snprintf cuts a longer result instead of writing
// past the end.
void append_hex_escape(std::string& out, const char* form, unsigned code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, form, code);
  out += buf;
}

// Takes one-byte characters only. The other kind of quote passes unchanged, and a backslash is
// doubled so that a literal \n in the text stays distinct from an escaped line break.
void append_escaped(std::string& out, char c, char quote) {
  const auto byte = static_cast<unsigned char>(c);
  if (c == quote || c == '\\') {
    out += '\\';
    out += c;
  } else if (c == '\n') {
    out += "\\n";
  } else if (c == '\r') {
    out += "\\r";
  } else if (c == '\t') {
    out += "\\t";
  } else if (byte < 0x20 || byte == 0x7f) {
    append_hex_escape(out, "\\x%02x", byte);
  } else {
    out += c;
  }
}

// Calls itself for nested values, all appending to the same string, so the length limit in
// display_text applies once to the whole document and not to each part.
void append_display(std::string& out, const AnswerDocument& value) {
  switch (value.type()) {
    case AnswerDocument::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ", ";
        first = false;
        // The view selects the text overload, so a key is quoted and escaped just as a string
        // value is.
        out += display_text(std::string_view(key));
        out += ": ";
        append_display(out, item);
      }
      out += '}';
      break;
    }
    case AnswerDocument::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ", ";
        first = false;
        append_display(out, item);
      }
      out += ']';
      break;
    }
    case AnswerDocument::value_t::string:
      out += display_text(std::string_view(value.get_ref<const std::string&>()));
      break;
    case AnswerDocument::value_t::boolean:
      out += value.get<bool>() ? "True" : "False";
      break;
    case AnswerDocument::value_t::number_integer:
      out += plain_number(value.get<std::int64_t>());
      break;
    case AnswerDocument::value_t::number_unsigned:
      // Read as unsigned, since a value above the signed 64-bit range would turn negative:
      // 18446744073709551615 would show as -1.
      out += std::to_string(value.get<std::uint64_t>());
      break;
    case AnswerDocument::value_t::number_float:
      out += plain_number(value.get<double>());
      break;
    default:  // null, and the kinds a parsed answer never holds
      out += "None";
      break;
  }
}

}  // namespace

// The cut is made on the finished text, so a shortened document can end without its closing quote
// or brackets.
std::string display_text(const AnswerDocument& value) {
  std::string out;
  append_display(out, value);
  // An error line must stay a line: a huge answer is shown by its beginning.
  if (out.size() <= kLongestShownChars) return out;
  return one_line(out, kLongestShownChars) + "...";
}

std::string display_text(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  // A text with both kinds of quote keeps the single one outside and escapes it inside: a'b"c
  // becomes 'a\'b"c'.
  const char quote = (has_single && !has_double) ? '"' : '\'';
  std::string out(1, quote);
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t code = 0;
    const std::size_t length = utf8_char(text, pos, code);
    if (length == 1) {
      append_escaped(out, text[pos], quote);
    } else if (length == 0) {
      append_hex_escape(out, "\\x%02x", static_cast<unsigned char>(text[pos]));  // not UTF-8: the byte
    } else if (breaks_the_line(code)) {
      append_hex_escape(out, code <= 0xFF ? "\\x%02x" : "\\u%04x", code);
    } else {
      out.append(text.substr(pos, length));
    }
    // A byte that is not UTF-8 has length 0 and still moves on by one; otherwise the loop would
    // never end.
    pos += length == 0 ? 1 : length;
  }
  out += quote;
  return out;
}

}  // namespace zarner
