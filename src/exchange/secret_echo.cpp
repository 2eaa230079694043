// The secret is matched one character at a time: each character may stand as
// it is or in one of its encoded forms (%2F, \/, \u002f, &#47;, &sol;), and
// the characters of a form may in turn be encoded, one level less deep (%252F).
// An ASCII letter of the secret matches in either case, so an echo that was
// upper- or lower-cased on the way still reads as the secret. Every form
// opens with '%', '+', '\' or '&', so a text byte that is none of these and
// not the expected character ends the match at once.
#include "exchange/secret_echo.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "common/utf8.h"

namespace zarner {
namespace {

// %252F is a slash percent-encoded twice, \&quot; a quotation mark
// JSON-escaped and then HTML-escaped.
constexpr int kStackedForms = 2;

// Leading zeros of an HTML numeric reference (&#039;), at most this many.
constexpr int kMostLeadingZeros = 8;

// The HTML named references of ASCII characters.
struct NamedReference {
  const char* name;
  char character;
};
constexpr NamedReference kNamedReferences[] = {
    {"amp", '&'},          {"AMP", '&'},      {"lt", '<'},     {"LT", '<'},
    {"gt", '>'},           {"GT", '>'},       {"quot", '"'},   {"QUOT", '"'},
    {"apos", '\''},        {"excl", '!'},     {"num", '#'},    {"dollar", '$'},
    {"percnt", '%'},       {"lpar", '('},     {"rpar", ')'},   {"ast", '*'},
    {"midast", '*'},       {"plus", '+'},     {"comma", ','},  {"period", '.'},
    {"sol", '/'},          {"colon", ':'},    {"semi", ';'},   {"equals", '='},
    {"quest", '?'},        {"commat", '@'},   {"lsqb", '['},   {"lbrack", '['},
    {"bsol", '\\'},        {"rsqb", ']'},     {"rbrack", ']'}, {"Hat", '^'},
    {"lowbar", '_'},       {"UnderBar", '_'}, {"grave", '`'},  {"DiacriticalGrave", '`'},
    {"lcub", '{'},         {"lbrace", '{'},   {"verbar", '|'}, {"vert", '|'},
    {"VerticalLine", '|'}, {"rcub", '}'},     {"rbrace", '}'},
};

// One encoded form of a character: `head`, then (for numeric references)
// any number of zeros, then `tail`. Hex letters in it match either case
// when `any_case` is set.
struct Form {
  std::string head;
  std::string tail;
  bool zeros = false;
  bool any_case = false;
};
using Forms = std::vector<Form>;

bool opens_escape(char c) { return c == '%' || c == '+' || c == '\\' || c == '&'; }

bool is_hex_letter(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char other_case(char c) { return static_cast<char>(c ^ 0x20); }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A byte of the text against a byte of the secret: letters in either case.
bool same_letter_or_byte(char text_byte, char secret_byte) {
  return text_byte == secret_byte || (is_ascii_letter(secret_byte) && text_byte == other_case(secret_byte));
}

std::string hex(unsigned value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", width, value);
  return buf;
}

char short_json_escape(char32_t code) {
  switch (code) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '/':
      return '/';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    default:
      return 0;
  }
}

std::string json_unicode(char32_t code) {
  std::string out;
  const auto unit = [&](char32_t value) {
    out += "\\u";
    out += hex(static_cast<unsigned>(value), 4);
  };
  if (code < 0x10000) {
    unit(code);
  } else {
    unit(0xD800 + ((code - 0x10000) >> 10));
    unit(0xDC00 + ((code - 0x10000) & 0x3FF));
  }
  return out;
}

Form percent_form(std::string_view bytes) {
  std::string percent;
  for (const char byte : bytes) {
    percent += '%';
    percent += hex(static_cast<unsigned char>(byte), 2);
  }
  return {percent, "", false, true};
}

// Every encoded form of the character with these UTF-8 bytes.
Forms forms_of(std::string_view bytes, char32_t code) {
  Forms forms = {percent_form(bytes)};
  if (code == ' ') forms.push_back({"+", "", false, false});
  if (const char escaped = short_json_escape(code)) forms.push_back({std::string("\\") + escaped, "", false, false});
  forms.push_back({json_unicode(code), "", false, true});
  for (const NamedReference& reference : kNamedReferences) {
    if (static_cast<char32_t>(reference.character) == code) {
      forms.push_back({std::string("&") + reference.name + ";", "", false, false});
    }
  }
  const std::string decimal = std::to_string(static_cast<unsigned>(code)) + ";";
  const std::string hexadecimal = hex(static_cast<unsigned>(code), 1) + ";";
  forms.push_back({"&#", decimal, true, false});
  forms.push_back({"&#x", hexadecimal, true, true});
  forms.push_back({"&#X", hexadecimal, true, true});
  return forms;
}

// The forms of each ASCII character, made once: the characters of every form are ASCII.
const Forms& ascii_forms(char c) {
  static const std::array<Forms, 128> table = [] {
    std::array<Forms, 128> forms;
    for (std::size_t i = 0; i < forms.size(); ++i) {
      const char ch = static_cast<char>(i);
      forms[i] = forms_of(std::string_view(&ch, 1), static_cast<char32_t>(i));
    }
    return forms;
  }();
  return table[static_cast<unsigned char>(c) & 0x7F];
}

// A call back with the end of one reading; it refers to the caller's
// function object, so passing it on allocates nothing.
class EndSink {
 public:
  template <class Call>
  explicit EndSink(Call& call)
      : object_(&call), call_([](void* object, std::size_t end) { (*static_cast<Call*>(object))(end); }) {}
  void operator()(std::size_t end) const { call_(object_, end); }

 private:
  void* object_;
  void (*call_)(void*, std::size_t);
};

void read_form(std::string_view text, std::size_t pos, const Form& form, int depth, EndSink sink);

// Calls `sink` with the end of every reading from `pos` of the character with
// these bytes: as it stands, or (with `depth` left) in one of its forms.
void read_char(std::string_view text, std::size_t pos, std::string_view bytes, int depth, EndSink sink) {
  if (pos >= text.size()) return;
  if (text.compare(pos, bytes.size(), bytes) == 0) sink(pos + bytes.size());
  if (depth == 0 || !opens_escape(text[pos])) return;
  if (bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) < 0x80) {
    for (const Form& form : ascii_forms(bytes[0])) read_form(text, pos, form, depth - 1, sink);
    return;
  }
  char32_t code = 0;
  if (utf8_char(bytes, 0, code) != bytes.size()) {
    read_form(text, pos, percent_form(bytes), depth - 1, sink);  // a byte that is no UTF-8
    return;
  }
  for (const Form& form : forms_of(bytes, code)) read_form(text, pos, form, depth - 1, sink);
}

// The characters of a form from its `index`th on (head, then the zeros
// allowed there, then tail), each read `depth` deep.
void read_form_from(std::string_view text, std::size_t pos, const Form& form, std::size_t index, int zeros_left,
                    int depth, EndSink sink) {
  if (index == form.head.size() + form.tail.size()) {
    sink(pos);
    return;
  }
  if (index == form.head.size() && form.zeros && zeros_left > 0) {
    auto after_zero = [&](std::size_t end) { read_form_from(text, end, form, index, zeros_left - 1, depth, sink); };
    read_char(text, pos, "0", depth, EndSink(after_zero));
  }
  const char wanted = index < form.head.size() ? form.head[index] : form.tail[index - form.head.size()];
  auto next = [&](std::size_t end) { read_form_from(text, end, form, index + 1, zeros_left, depth, sink); };
  read_char(text, pos, std::string_view(&wanted, 1), depth, EndSink(next));
  if (form.any_case && is_hex_letter(wanted)) {
    const char other = other_case(wanted);
    read_char(text, pos, std::string_view(&other, 1), depth, EndSink(next));
  }
}

void read_form(std::string_view text, std::size_t pos, const Form& form, int depth, EndSink sink) {
  read_form_from(text, pos, form, 0, kMostLeadingZeros, depth, sink);
}

// The byte length of the character that `rest` starts with: a whole UTF-8
// character, or one byte that is not part of one.
std::size_t char_length(std::string_view rest) {
  char32_t code = 0;
  const std::size_t length = utf8_char(rest, 0, code);
  return length == 0 ? 1 : length;
}

// The longest end of a reading of `rest` from `pos`, or npos.
std::size_t match_from(std::string_view text, std::size_t pos, std::string_view rest) {
  // Bytes that open no form stand only for themselves.
  while (!rest.empty() && pos < text.size() && !opens_escape(text[pos])) {
    if (!same_letter_or_byte(text[pos], rest.front())) return std::string_view::npos;
    ++pos;
    rest.remove_prefix(1);
  }
  if (rest.empty()) return pos;
  const std::size_t length = char_length(rest);
  // The readings are gathered first, so the stack holds one frame per
  // character of the secret, not the frames of every form read on the way.
  std::vector<std::size_t> ends;
  auto gather = [&](std::size_t end) { ends.push_back(end); };
  read_char(text, pos, rest.substr(0, length), kStackedForms, EndSink(gather));
  if (length == 1 && is_ascii_letter(rest.front())) {
    const char other = other_case(rest.front());
    read_char(text, pos, std::string_view(&other, 1), kStackedForms, EndSink(gather));
  }
  std::size_t best = std::string_view::npos;
  for (const std::size_t end : ends) {
    const std::size_t found = match_from(text, end, rest.substr(length));
    if (found != std::string_view::npos && (best == std::string_view::npos || found > best)) best = found;
  }
  return best;
}

}  // namespace

std::size_t secret_echo_end(std::string_view text, std::size_t pos, std::string_view secret) {
  if (secret.empty()) return std::string_view::npos;
  return match_from(text, pos, secret);
}

bool may_start_echo(char byte, std::string_view secret) {
  return !secret.empty() && (same_letter_or_byte(byte, secret.front()) || opens_escape(byte));
}

}  // namespace zarner
