// Each form is written out directly, byte by byte, independent of the
// client's own code.
#include "echo_forms.h"

#include <cctype>
#include <cstdio>
#include <string_view>

namespace zarner::test {
namespace {

// Rewrites a text the way various encoders would when they echo it: percent, JSON, HTML, and some
// of these applied on top of each other. echo_forms() pairs a label with a function for each form,
// and every_echo_of() runs a text through the whole table. Percent encoding works on bytes, while
// the JSON and HTML forms decode the UTF-8 into code points first, because their escapes name
// characters. Letters and digits are tested by explicit ranges here, so the locale has no
// influence.
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string hex_byte(unsigned char c, bool upper) {
  // Room for "%", two digits and the terminator. Two digits are enough because the parameter is
  // unsigned; a negative char would be widened and print more.
  char buf[4];
  std::snprintf(buf, sizeof buf, upper ? "%%%02X" : "%%%02x", c);
  return buf;
}

// `keep` says which bytes stay as they are.
template <class Keep>
std::string percent(const std::string& text, bool upper, bool plus_for_blank, Keep keep) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Tested before `keep`, so "a b" gives "a+b" here and "a%20b" without the flag. A real "+" is
    // not unreserved and becomes "%2B" in the form encoding, so the two stay distinct.
    if (plus_for_blank && c == ' ') {
      out += '+';
    } else if (keep(c)) {
      out += ch;
    } else {
      out += hex_byte(c, upper);
    }
  }
  return out;
}

// The code points of a UTF-8 text (the tests' texts are well formed).
std::vector<char32_t> code_points(const std::string& text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte alone decides how many bytes are read, which is why the text has to be well
    // formed.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The shift leaves just the payload bits of the lead byte: mask 0x1F for two bytes, 0x0F for
    // three, 0x07 for four. For C3 A9 the lead gives 3, and (3 << 6) | 0x29 is U+00E9.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(code);
    i += length;
  }
  return out;
}

// The inverse of code_points(), so characters that need no escape come out with the bytes they
// came in with. U+20AC, for example, becomes E2 82 AC.
std::string utf8(char32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

std::string unicode_escape(char32_t code, bool upper) {
  const auto unit = [&](unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, upper ? "\\u%04X" : "\\u%04x", value);
    return std::string(buf);
  };
  if (code < 0x10000) return unit(static_cast<unsigned>(code));
  const char32_t above = code - 0x10000;
  return unit(static_cast<unsigned>(0xD800 + (above >> 10))) + unit(static_cast<unsigned>(0xDC00 + (above & 0x3FF)));
}

// With every flag off, only quotes, backslashes and control characters are escaped. The callers
// use designated initializers, which must follow the order of these fields.
struct JsonStyle {
  bool escape_slash = false;
  bool ascii_only = false;  // \uXXXX for what is not ASCII
  bool html_safe = false;   // \u0026 \u003c \u003e \u0027 for & < > '
  bool upper = false;
};

// Yields the inside of a JSON string, without the surrounding quotes.
std::string json(const std::string& text, JsonStyle style) {
  std::string out;
  for (const char32_t code : code_points(text)) {
    if (code == '"') {
      out += "\\\"";
    } else if (code == '\\') {
      out += "\\\\";
    } else if (code == '/' && style.escape_slash) {
      out += "\\/";
    } else if ((style.html_safe && (code == '&' || code == '<' || code == '>' || code == '\'')) || code < 0x20 ||
               (style.ascii_only && code >= 0x80)) {
      out += unicode_escape(code, style.upper);
    } else {
      out += utf8(code);
    }
  }
  return out;
}

// `named` and `decimal_quote` differ only in how they write the single quote; the other two
// replace every character that is not an ASCII letter or digit.
enum class HtmlStyle { named, decimal_quote, numeric_everything, hex_everything };

std::string html(const std::string& text, HtmlStyle style) {
  std::string out;
  for (const char32_t code : code_points(text)) {
    char buf[16];
    // The range test comes first because std::isalnum is defined only for unsigned char values and
    // EOF. Letters and digits fall through to the last branch unchanged, while "=" becomes
    // "&#61;", or "&#x3D;" in the hexadecimal style.
    if (style == HtmlStyle::numeric_everything && !(code < 0x80 && std::isalnum(static_cast<int>(code)))) {
      std::snprintf(buf, sizeof buf, "&#%u;", static_cast<unsigned>(code));
      out += buf;
    } else if (style == HtmlStyle::hex_everything && !(code < 0x80 && std::isalnum(static_cast<int>(code)))) {
      std::snprintf(buf, sizeof buf, "&#x%X;", static_cast<unsigned>(code));
      out += buf;
    } else if (code == '&') {
      // Each input character is visited once, so the "&" of an entity written here is not escaped
      // again.
      out += "&amp;";
    } else if (code == '<') {
      out += "&lt;";
    } else if (code == '>') {
      out += "&gt;";
    } else if (code == '"') {
      out += "&quot;";
    } else if (code == '\'') {
      out += style == HtmlStyle::named ? "&#x27;" : "&#039;";
    } else {
      out += utf8(code);
    }
  }
  return out;
}

// Wider than the reserved set of RFC 3986: it adds the percent sign, the blank, the double quote,
// the angle brackets and the backslash.
bool is_reserved(unsigned char c) {
  return std::string_view(":/?#[]@!$&'()*+,;=% \"<>\\").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

const std::vector<NamedEchoForm>& echo_forms() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<NamedEchoForm> forms = {
      {"percent, upper-case hex", [](const std::string& t) { return percent(t, true, false, is_unreserved); }},
      {"percent, lower-case hex", [](const std::string& t) { return percent(t, false, false, is_unreserved); }},
      {"form encoding", [](const std::string& t) { return percent(t, true, true, is_unreserved); }},
      {"percent, reserved only",
       [](const std::string& t) {
         // Bytes from 0x80 up stay raw, so non-ASCII characters pass through as plain UTF-8.
         return percent(t, true, false, [](unsigned char c) { return c >= 0x80 || !is_reserved(c); });
       }},
      {"percent, every byte",
       [](const std::string& t) { return percent(t, true, false, [](unsigned char) { return false; }); }},
      {"JSON", [](const std::string& t) { return json(t, {}); }},
      {"JSON, \\/", [](const std::string& t) { return json(t, {.escape_slash = true}); }},
      {"JSON, ASCII only", [](const std::string& t) { return json(t, {.ascii_only = true}); }},
      {"JSON, ASCII only, upper-case hex",
       [](const std::string& t) { return json(t, {.ascii_only = true, .upper = true}); }},
      {"JSON, HTML-safe", [](const std::string& t) { return json(t, {.html_safe = true}); }},
      {"HTML, named", [](const std::string& t) { return html(t, HtmlStyle::named); }},
      {"HTML, &#039;", [](const std::string& t) { return html(t, HtmlStyle::decimal_quote); }},
      {"HTML, decimal references", [](const std::string& t) { return html(t, HtmlStyle::numeric_everything); }},
      {"HTML, hexadecimal references", [](const std::string& t) { return html(t, HtmlStyle::hex_everything); }},
      {"JSON, then HTML", [](const std::string& t) { return html(json(t, {.escape_slash = true}), HtmlStyle::named); }},
      {"HTML, then percent",
       [](const std::string& t) { return percent(html(t, HtmlStyle::named), true, false, is_unreserved); }},
      {"percent twice",
       [](const std::string& t) {
         // The second pass encodes the percent signs of the first: "/" becomes "%2F" and then
         // "%252F".
         return percent(percent(t, true, false, is_unreserved), true, false, is_unreserved);
       }},
      {"JSON, then percent",
       [](const std::string& t) { return percent(json(t, {.escape_slash = true}), false, true, is_unreserved); }},
  };
  return forms;
}

std::vector<std::string> every_echo_of(const std::string& text) {
  // The unchanged text comes first, then one entry per form in table order. Equal results are
  // kept: for "abc" only the form that encodes every byte differs from the input.
  std::vector<std::string> out = {text};
  for (const auto& [name, form] : echo_forms()) out.push_back(form(text));
  return out;
}

}  // namespace zarner::test
