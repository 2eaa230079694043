// Field readers shared by the public and the private half of the client.
#include "exchange/answer_fields.h"

#include "common/parse_rules.h"
#include "common/errors.h"
#include "exchange/display_text.h"
#include "exchange/peer_text.h"

namespace zarner {

// Turns a response body into a JSON object and reads loosely typed fields out of it.
// decode_answer_object scans the raw text for depth before it parses, because later walks over the
// document recurse. data_list and field_of return pointers into the caller's document, so that
// document must outlive them. A null pointer stands for an absent value, which field_text and the
// missing checks accept.
bool nests_too_deep(std::string_view text) {
  int depth = 0;
  bool in_text = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_text) {
      if (c == '\\') {
        // Skips the escaped character, so an escaped quote does not end the text.
        ++i;
      } else if (c == '"') {
        in_text = false;
      }
    } else if (c == '"') {
      in_text = true;
    } else if (c == '[' || c == '{') {
      // With the limit at 64, the 65th open level returns true before the rest is read.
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
  if (!answer.is_object()) {
    throw ExchangeError(api + " answer is not an object: " +
                        quoted_body(display_text(redact_document(answer, secrets))));
  }
  return answer;
}

const AnswerDocument* data_list(const AnswerDocument& answer) {
  const AnswerDocument* data = field_of(answer, "data");
  if (data == nullptr || !data->is_array() || data->empty()) return nullptr;
  return data;
}

const AnswerDocument* field_of(const AnswerDocument& map, const char* key) {
  if (!map.is_object()) return nullptr;
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &*it;
}

std::optional<double> decimal_field(const AnswerDocument& value) {
  if (value.is_number()) return value.get<double>();
  double out = 0.0;
  // A text that does not parse falls through to nothing, so callers can tell it from a real zero.
  if (value.is_string() && try_parse_decimal(value.get_ref<const std::string&>(), out)) return out;
  return std::nullopt;
}

std::string field_text(const AnswerDocument* value) {
  if (value == nullptr || value->is_null()) return "";
  if (value->is_string()) return value->get<std::string>();
  return display_text(*value);
}

std::string code_text(const AnswerDocument& answer) { return field_text(field_of(answer, "code")); }

std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool is_missing_figure(const AnswerDocument* value) {
  if (value == nullptr || value->is_null()) return true;
  if (value->is_string()) return value->get_ref<const std::string&>().empty();
  // The number 0 counts as missing, but the text "0" is present, since only an empty text is
  // missing.
  return value->is_number() && value->get<double>() == 0.0;
}

bool is_missing_balance_field(const AnswerDocument* value) {
  if (is_missing_figure(value)) return true;
  // The pointer is not null here, because is_missing_figure has already returned true for null.
  if (value->is_boolean()) return !value->get<bool>();
  return (value->is_array() || value->is_object()) && value->empty();
}

}  // namespace zarner
