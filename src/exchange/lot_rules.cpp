// Rules are read only from the row that names the pair, and only when the
// row says one thing: a sale sized by another pair's step, or by a figure that
// had to be guessed, would be refused by OKX or leave coin behind.
#include "exchange/lot_rules.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/errors.h"
#include "exchange/answer_fields.h"
#include "exchange/display_text.h"

namespace zarner {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits from `at` on; advances `at` past them.
std::string digits_from(std::string_view text, std::size_t& at) {
  // Leaves `at` on the first character that is no digit, and gives the empty text when there is
  // none; the callers decide whether that is an error.
  const std::size_t start = at;
  while (at < text.size() && is_digit(text[at])) ++at;
  return std::string(text.substr(start, at - start));
}

// The exponent after "e" or "E" at `at`, with an optional sign; nothing when
// it has no digits or more than a few.
std::optional<int> exponent_from(std::string_view text, std::size_t& at) {
  if (at == text.size()) return 0;
  // Any character left after the number that opens no exponent fails the whole text, so "10 " and
  // "1.5x" are refused here.
  if (text[at] != 'e' && text[at] != 'E') return std::nullopt;
  ++at;
  int sign = 1;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) sign = text[at++] == '-' ? -1 : 1;
  const std::string digits = digits_from(text, at);
  // Four digits keep the exponent within ±9999, so std::stoi cannot throw. Leading zeros count
  // too: "1e00008" is refused.
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  return sign * std::stoi(digits);
}

std::string shown(const AnswerDocument& value, const Secrets& secrets) {
  return display_text(redact_document(value, secrets));
}

// The one row of the pair.
const AnswerDocument& pair_row(const AnswerDocument& answer, const std::string& inst_id) {
  // The row returned is a reference into `answer`, so it may be used only while that document
  // lives.
  const std::string where = "OKX instruments of " + inst_id;
  const AnswerDocument* data = data_list(answer);
  if (data == nullptr) throw ExchangeError(where + " hold no row of " + inst_id);
  std::vector<const AnswerDocument*> rows;
  for (const AnswerDocument& row : *data) {
    const AnswerDocument* named = field_of(row, "instId");
    if (named != nullptr && named->is_string() && named->get_ref<const std::string&>() == inst_id) {
      rows.push_back(&row);
    }
  }
  if (rows.empty()) throw ExchangeError(where + " hold no row of " + inst_id + ", only rows of other pairs");
  // Refused even when the rows are identical, since they are not compared.
  if (rows.size() > 1) throw ExchangeError(where + " hold " + inst_id + " more than once");
  return *rows.front();
}

void require_live(const AnswerDocument& row, const std::string& inst_id, const Secrets& secrets) {
  const AnswerDocument* state = field_of(row, "state");
  if (state == nullptr || state->is_null() || (state->is_string() && state->get_ref<const std::string&>().empty())) {
    throw ExchangeError("OKX instrument " + inst_id + " has no state");
  }
  // The match is exact, so another letter case or a state that is no text ends in the error below.
  if (state->is_string() && state->get_ref<const std::string&>() == "live") return;
  throw ExchangeError("OKX instrument " + inst_id + " cannot be traded: its state is " + shown(*state, secrets));
}

ExactDecimal rule_figure(const AnswerDocument& row, const char* key, const std::string& inst_id,
                         const Secrets& secrets) {
  const AnswerDocument* value = field_of(row, key);
  if (value == nullptr || value->is_null() || (value->is_string() && value->get_ref<const std::string&>().empty())) {
    throw ExchangeError("OKX instrument " + inst_id + " has no " + key);
  }
  // A bare JSON number is refused too; only text is read. The secret check comes before the parse,
  // because a secret made of digits would otherwise pass as a figure.
  if (value->is_string() && !holds_secret(value->get_ref<const std::string&>(), secrets)) {
    if (const std::optional<ExactDecimal> figure = read_exact_decimal(value->get_ref<const std::string&>())) {
      return *figure;
    }
  }
  throw ExchangeError("OKX instrument " + inst_id + " has a bad " + key + ": " + shown(*value, secrets));
}

}  // namespace

// Gathers the digits as one whole number and counts the decimals apart, without floating point.
// "12.50e1" gives units 1250 at 2 - 1 = 1 decimal, then 125 at 0.
std::optional<ExactDecimal> read_exact_decimal(std::string_view text) {
  std::size_t at = 0;
  const std::string whole = digits_from(text, at);
  std::string fraction;
  if (at < text.size() && text[at] == '.') {
    ++at;
    fraction = digits_from(text, at);
    if (fraction.empty()) return std::nullopt;
  }
  if (whole.empty()) return std::nullopt;
  const std::optional<int> exponent = exponent_from(text, at);
  if (!exponent || at != text.size()) return std::nullopt;

  std::string units = whole + fraction;
  int decimals = static_cast<int>(fraction.size()) - *exponent;
  // For all zeros the search gives npos, which std::min turns into the full length, so everything
  // is erased.
  units.erase(0, std::min(units.find_first_not_of('0'), units.size()));
  if (units.empty()) return std::nullopt;  // zero
  // One form per value lets the defaulted == find "0.10" and "0.1" equal. Zeros of a whole number
  // stay: "10" is 10 units at 0 decimals.
  while (decimals > 0 && units.back() == '0') {
    units.pop_back();
    --decimals;
  }
  if (decimals < 0) {
    // Checked before appending, so "1e9999" does not build a long text; "1e2" becomes 100 at 0
    // decimals.
    if (-decimals > 19) return std::nullopt;
    units.append(static_cast<std::size_t>(-decimals), '0');
    decimals = 0;
  }
  // Any number of 19 digits fits in 64 bits, so std::stoull cannot overflow; the limit of 10^18
  // still needs its own check below.
  if (decimals > kFinestRuleDecimals || units.size() > 19) return std::nullopt;
  const std::uint64_t value = std::stoull(units);
  if (value > kLargestRuleUnits) return std::nullopt;
  return ExactDecimal{value, decimals};
}

// Pads with zeros until one digit stands before the point: 5 units at 1 decimal become "05", then
// "0.5"; 125 at 2 needs none and gives "1.25".
std::string decimal_text(const ExactDecimal& value) {
  const std::string digits = std::to_string(value.units);
  const auto places = static_cast<std::size_t>(value.decimals);
  if (places == 0) return digits;
  // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on inserts here.
  std::string padded(digits.size() > places ? 0 : places + 1 - digits.size(), '0');
  padded += digits;
  std::string text = padded.substr(0, padded.size() - places);
  text += '.';
  text += padded.substr(padded.size() - places);
  return text;
}

// The state is checked before the figures, so a pair that is not live is reported as such even
// when its figures are unusable too.
LotRules read_lot_rules(const AnswerDocument& answer, const std::string& inst_id, const Secrets& secrets) {
  const AnswerDocument& row = pair_row(answer, inst_id);
  require_live(row, inst_id, secrets);
  return LotRules{rule_figure(row, "lotSz", inst_id, secrets), rule_figure(row, "minSz", inst_id, secrets)};
}

}  // namespace zarner
