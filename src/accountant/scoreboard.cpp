// USDT amounts carry "$" before their sign ($+4.50, $-10.00); a negative
// amount that rounds to zero keeps its minus ($-0.00).
#include "accountant/scoreboard.h"

#include "common/console.h"
#include "common/number_text.h"

namespace zarner {
namespace {

const std::string kRule(120, '=');
// The title's dash is an em dash (U+2014) in UTF-8.
constexpr const char* kTitle = "VELLORAN ACCOUNTANT \xE2\x80\x94 EXCHANGE-BACKED SCOREBOARD";
constexpr const char* kNote = "NOTE: Existing 'rent total' is legacy/estimated until fill verification is completed.";

// Appended to a "$" string rather than written as "$" + text: GCC 12 warns
// falsely (-Wrestrict) about the inlined concatenation in a Release build.
std::string dollars(const std::string& amount) { return std::string("$").append(amount); }
std::string usd(double value) { return dollars(fixed(value, 2)); }
std::string usd_signed(double value) { return dollars(fixed_signed(value, 2)); }

std::string mismatch_line(const SymbolAudit& a) {
  return "  ACCOUNTING MISMATCH " + a.symbol + ": OKX=" + fixed(a.exchange_qty, 10) +
         " local=" + fixed(as_double(a.local_qty), 10) + " difference=" + fixed_signed(a.difference_qty, 10);
}

}  // namespace

std::vector<std::string> accountant_report_lines(const SnapshotReport& r) {
  std::vector<std::string> lines = {
      "\n" + kRule,
      kTitle,
      kRule,
      "Whole OKX equity=" + usd(r.total_equity_usdt) + " | cash=" + usd(r.cash_usdt) +
          " | managed value=" + usd(as_double(r.managed_value_usdt)),
      "Managed cost=" + usd(as_double(r.managed_cost_usdt)) +
          " | managed unrealized=" + usd_signed(as_double(r.managed_unrealized_usdt)) +
          " | unexplained equity gap=" + usd_signed(r.unexplained_equity_gap_usdt),
      "Baseline=" + usd(r.starting_equity_usdt) + " | external flow=" + usd_signed(r.net_external_flow_usdt) +
          " | TRUE account change=" + usd_signed(r.strategy_net_change_usdt) + " (" +
          fixed_signed(r.strategy_return_pct, 2) + "%)",
      "Inventory integrity=" + fixed(r.integrity_score, 1) + "% (" + plain_number(r.healthy_symbols) + "/" +
          plain_number(r.audited_symbols) + " symbols match) | confidence=" + r.accounting_confidence,
  };
  for (const SymbolAudit& audit : r.symbol_audits) {
    if (audit.status != "MATCH") lines.push_back(mismatch_line(audit));
  }
  lines.push_back(kNote);
  lines.push_back(kRule);
  return lines;
}

void print_accountant_report(const SnapshotReport& report) {
  for (const std::string& line : accountant_report_lines(report)) console_line(line);
}

}  // namespace zarner
