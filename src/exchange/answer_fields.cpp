// Field readers shared by the public and the private half of the client.
#include "exchange/answer_fields.h"

#include <cmath>

#include "common/parse_rules.h"
#include "common/errors.h"
#include "exchange/display_text.h"
#include "exchange/peer_text.h"

namespace zarner {
namespace {

// True when the number text has a digit other than 0 before its exponent.
bool has_nonzero_digit(std::string_view number) {
  // Digits after the exponent mark do not decide whether a number is zero, so the scan stops
  // there: "0.0e5" gives false, while "1e-400" gives true at its first character.
  for (const char c : number) {
    if (c == 'e' || c == 'E') return false;
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

// Looks through the SAX events of a well-formed body for a number that reads
// as 0 although its digits are not all zero: the parsed document keeps only
// the double, in which such a number cannot be told from a real 0.
class VanishingNumberFinder : public nlohmann::json_sax<AnswerDocument> {
 public:
  // The first offending number as the body spells it. Empty means none was met, which is how
  // decode_answer_object reads the outcome.
  std::string found;

  // Returning true lets the parse go on, and false ends it at the first match. A real zero such as
  // 0.00 passes, since it has no digit from 1 to 9.
  bool number_float(number_float_t value, const string_t& text) override {
    if (value != 0.0 || !has_nonzero_digit(text)) return true;
    found = text;
    return false;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

// One pass with a counter and no recursion, so the depth of the text costs no stack. Brackets that
// do not match are not reported here; the parse that follows refuses them.
bool nests_too_deep(std::string_view text) {
  int depth = 0;
  bool in_text = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_text) {
      // The character after a backslash is skipped, so an escaped quote does not end the text and
      // brackets behind it stay uncounted.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_text = false;
      }
    } else if (c == '"') {
      in_text = true;
    } else if (c == '[' || c == '{') {
      // The 64th open level still passes; the 65th returns true at once.
      if (++depth > kDeepestAnswerNesting) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

AnswerDocument decode_answer_object(long status, const std::string& body, const std::string& api,
                                    const std::string& non_json, const std::vector<std::string>& secrets) {
  const std::string http = "HTTP " + std::to_string(status);
  if (nests_too_deep(body)) {
    throw ExchangeError(api + " answer nests deeper than " + std::to_string(kDeepestAnswerNesting) + " levels: " + http);
  }
  AnswerDocument answer;
  try {
    answer = AnswerDocument::parse(body);
  } catch (const AnswerDocument::exception&) {  // a syntax error, or a number too large for a double
    throw ExchangeError(non_json + std::to_string(status) + ": " + quoted_body(body, secrets));
  }
  VanishingNumberFinder finder;
  // A second pass over the same body, needed because the parsed document no longer has the digits.
  // The result is left unused, since `found` tells whether the pass was stopped.
  AnswerDocument::sax_parse(body, &finder);
  if (!finder.found.empty()) {
    throw ExchangeError(api + " answer holds a number that reads as 0 though its digits are not: " +
                        quoted_body(finder.found, secrets));
  }
  if (!answer.is_object()) {
    // The secrets go to redact_document before the document becomes text, so quoted_body gets none
    // here.
    throw ExchangeError(api + " answer is not an object: " +
                        quoted_body(display_text(redact_document(answer, secrets))));
  }
  return answer;
}

const AnswerDocument* data_list(const AnswerDocument& answer) {
  // The pointer returned leads into `answer`, so it holds only while that document lives
  // unchanged.
  const AnswerDocument* data = field_of(answer, "data");
  if (data == nullptr || !data->is_array() || data->empty()) return nullptr;
  return data;
}

// A key whose value is JSON null still gives a pointer; only an absent key or a value that is no
// map gives nullptr.
const AnswerDocument* field_of(const AnswerDocument& map, const char* key) {
  if (!map.is_object()) return nullptr;
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &*it;
}

std::optional<double> decimal_field(const AnswerDocument& value) {
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  double out = 0.0;
  if (!try_parse_decimal(text, out) || !std::isfinite(out)) return std::nullopt;
  // "0.00" is kept as a real 0, since it has no digit other than 0.
  if (out == 0.0 && has_nonzero_digit(text)) return std::nullopt;
  return out;
}

// Takes a null pointer, so the result of field_of can be passed straight in, as code_text does.
std::string field_text(const AnswerDocument* value) {
  if (value == nullptr || value->is_null()) return "";
  if (value->is_string()) return value->get<std::string>();
  return display_text(*value);
}

std::string code_text(const AnswerDocument& answer) { return field_text(field_of(answer, "code")); }

std::string upper_ascii(std::string text) {
  for (char& c : text) {
    // Bytes outside a to z stay as they are, whatever the locale, so multi-byte UTF-8 characters
    // are not damaged.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool is_missing_figure(const AnswerDocument* value) {
  if (value == nullptr || value->is_null()) return true;
  // Only an empty text is missing: the text "0" counts as a figure, while the JSON number 0 does
  // not.
  if (value->is_string()) return value->get_ref<const std::string&>().empty();
  return value->is_number() && value->get<double>() == 0.0;
}

bool is_missing_balance_field(const AnswerDocument* value) {
  // This has to come first: it returns for a null pointer, which the lines below would
  // dereference.
  if (is_missing_figure(value)) return true;
  if (value->is_boolean()) return !value->get<bool>();
  return (value->is_array() || value->is_object()) && value->empty();
}

}  // namespace zarner
