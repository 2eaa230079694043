// Display text of answer documents for error messages: every value type of a
// JSON document written in the bot's fixed, quote-and-brace form.
#include "exchange/display_text.h"

#include <cstdio>

#include "common/number_text.h"

namespace zarner {

namespace {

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
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02x", byte);
    out += buf;
  } else {
    out += c;
  }
}

void append_display(std::string& out, const AnswerDocument& value) {
  switch (value.type()) {
    case AnswerDocument::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ", ";
        first = false;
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

std::string display_text(const AnswerDocument& value) {
  std::string out;
  append_display(out, value);
  return out;
}

std::string display_text(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  const char quote = (has_single && !has_double) ? '"' : '\'';
  std::string out(1, quote);
  for (char c : text) append_escaped(out, c, quote);
  out += quote;
  return out;
}

}  // namespace zarner
