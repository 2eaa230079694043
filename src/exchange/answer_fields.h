// Reading the fields of an exchange answer: its "data" list, its code, and
// figures that the exchange sends as texts, with what counts as missing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/answer_document.h"

namespace zarner {

// Deepest nesting of lists and maps an answer may have. Real answers nest a few
// levels; the readers and the error texts walk documents recursively, so a
// deeper one must be refused before it is parsed.
inline constexpr int kDeepestAnswerNesting = 64;

// True when the JSON text nests lists and maps deeper than
// kDeepestAnswerNesting (brackets inside texts do not count).
bool nests_too_deep(std::string_view text);

// Decodes a response body that must be a JSON object. A body nested too deep,
// one that is not JSON (a number too large for a double included), one with a
// JSON number whose digits are not all zero yet reads as 0 (1e-400), or JSON
// that is no object throws ExchangeError, the body quoted on one line with
// `secrets` replaced. `api` names the half in the errors ("OKX public API"),
// `non_json` leads the non-JSON error ("OKX returned non-JSON HTTP ").
AnswerDocument decode_answer_object(long status, const std::string& body, const std::string& api,
                                    const std::string& non_json, const std::vector<std::string>& secrets);

// The answer's "data" when it is a non-empty list, else nothing.
const AnswerDocument* data_list(const AnswerDocument& answer);

// The value of `key` in a map; nothing when the value is no map or lacks the key.
const AnswerDocument* field_of(const AnswerDocument& map, const char* key);

// A decimal field: a text read the decimal way (blanks around allowed) or a
// JSON number, as a finite number; nothing for anything else. A text that is
// no finite number ("inf", "nan", "1e400"), or whose digits are not all zero
// yet reads as 0 ("1e-400"), is no reading: taken as a number, it would say
// infinity or nothing where the exchange said something else.
// (decode_answer_object refuses JSON numbers that vanish so.)
std::optional<double> decimal_field(const AnswerDocument& value);

// A value converted to text: a text as it is, null as "", anything else in
// its display text (12345 as "12345", true as "True").
std::string field_text(const AnswerDocument* value);

// The answer's "code" as text; "" when it is missing, null or empty.
std::string code_text(const AnswerDocument& answer);

// ASCII letters upper-cased (methods and currency codes are ASCII).
std::string upper_ascii(std::string text);

// Missing figure of an order record: absent, null, an empty text or a numeric zero.
bool is_missing_figure(const AnswerDocument* value);

// Missing balance field: as a missing figure, and also false or an empty list or map.
bool is_missing_balance_field(const AnswerDocument* value);

}  // namespace zarner
