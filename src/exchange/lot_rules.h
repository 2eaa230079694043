// The pair's trading rules that size a sale, as OKX's public instrument row
// gives them: the step of an order's size (lotSz), of which a sale's size must
// be a whole multiple, and the smallest size (minSz). Both are kept exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/answer_document.h"
#include "exchange/peer_text.h"

namespace zarner {

// A decimal number above 0 held exactly: units × 10^-decimals, with no
// trailing zero in the decimals (0.0010 is 1 unit at 3 decimals).
struct ExactDecimal {
  std::uint64_t units = 0;
  int decimals = 0;

  bool operator==(const ExactDecimal&) const = default;
};

// Most decimals and largest units a rule may have: finer steps and larger
// sizes than any pair has, and what the size arithmetic can carry.
inline constexpr int kFinestRuleDecimals = 30;
inline constexpr std::uint64_t kLargestRuleUnits = 1000000000000000000ULL;  // 10^18

// Reads a positive decimal text exactly: digits with an optional point and
// decimals, and an optional exponent ("0.000001", "10", "1e-8"). Nothing for
// anything else: blanks, a sign, 0, a text that is no number, or one beyond
// the limits above.
std::optional<ExactDecimal> read_exact_decimal(std::string_view text);

// The plain decimal text of the number: 0.000001, 10, 0.5.
std::string decimal_text(const ExactDecimal& value);

struct LotRules {
  ExactDecimal lot;  // lotSz: a sale's size is a whole multiple of it
  ExactDecimal min;  // minSz: no sale is smaller

  bool operator==(const LotRules&) const = default;
};

// The rules of `inst_id` in an answer of GET /api/v5/public/instruments: the
// one row whose instId is the pair, its state "live", its lotSz and minSz
// texts of positive numbers. Throws ExchangeError naming what is wrong: no
// row of the pair (or only rows of others), the pair twice, a state other
// than live, a figure missing or unusable. A text that holds one of `secrets`
// is no figure or state, and is shown redacted.
LotRules read_lot_rules(const AnswerDocument& answer, const std::string& inst_id, const Secrets& secrets);

}  // namespace zarner
