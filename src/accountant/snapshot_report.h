// The record of one equity snapshot: the whole account's figures, the audit of
// each configured pair, and the number kinds the report files keep apart (the
// whole number 0 of a sum over no value against the decimal 0.0).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zarner {

// A figure of the report: a whole number or a decimal. The files write a whole
// number as its digits (0) and a decimal as its plain number text (0.0).
using Figure = std::variant<std::int64_t, double>;

double as_double(const Figure& figure);
// Digits for a whole number, the plain number text for a decimal.
std::string figure_text(const Figure& figure);

// A sum that starts as the whole number 0 and becomes a decimal with its first value.
Figure plus(const Figure& sum, double value);
// a minus b: a whole number when both are whole, else a decimal.
Figure minus(const Figure& a, const Figure& b);

struct SymbolAudit {
  std::string symbol;
  double exchange_qty = 0.0;
  Figure local_qty = std::int64_t{0};
  double difference_qty = 0.0;
  std::string status;

  bool operator==(const SymbolAudit&) const = default;
};

struct SnapshotReport {
  std::string timestamp_utc;
  double total_equity_usdt = 0.0;
  double cash_usdt = 0.0;
  Figure managed_value_usdt = std::int64_t{0};
  Figure managed_cost_usdt = std::int64_t{0};
  Figure managed_unrealized_usdt = std::int64_t{0};
  double unexplained_equity_gap_usdt = 0.0;
  double starting_equity_usdt = 0.0;
  double net_external_flow_usdt = 0.0;
  double strategy_net_change_usdt = 0.0;
  double strategy_return_pct = 0.0;
  double integrity_score = 0.0;
  std::int64_t healthy_symbols = 0;
  std::int64_t audited_symbols = 0;
  std::string accounting_confidence;
  std::string profit_note;
  std::vector<SymbolAudit> symbol_audits;

  bool operator==(const SnapshotReport&) const = default;
};

inline constexpr const char* kProfitNote =
    "Whole-account equity is exchange-backed. Existing trade-ledger rent is legacy/estimated for old trades; new "
    "trades use verified fills and fees.";

}  // namespace zarner
