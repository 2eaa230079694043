// The scoreboard as the console shows it, compared line for line.
#include "accountant/scoreboard.h"

#include "accountant_fixture.h"

namespace zarner::test {
namespace {

// Parentheses select the count-and-character constructor. With braces the 120 would be taken as a
// character code, giving the two-character string "x=".
const std::string kRule(120, '=');
const std::string kTitle = "VELLORAN ACCOUNTANT \xE2\x80\x94 EXCHANGE-BACKED SCOREBOARD";
const std::string kNote = "NOTE: Existing 'rent total' is legacy/estimated until fill verification is completed.";

// The difference is derived, exchange minus local, but the status is set by the caller, so a test
// can pair any status with any figures.
SymbolAudit audit(const std::string& symbol, double exchange, Figure local, const std::string& status) {
  return SymbolAudit{symbol, exchange, local, exchange - as_double(local), status};
}

std::string printed(const SnapshotReport& report) {
  testing::internal::CaptureStdout();
  print_accountant_report(report);
  return testing::internal::GetCapturedStdout();
}

// The values exercise rounding and signs: 1234.567 becomes 1234.57, 2/3 of 100 becomes 66.7%, and
// -0.001 rounds to zero yet keeps its minus as $-0.00. Gap, flow, change and unrealized carry an
// explicit sign; balances do not.
TEST(Scoreboard, MismatchesAndNumberForms) {
  SnapshotReport r;
  r.total_equity_usdt = 1234.567;
  r.cash_usdt = 990.0;
  r.managed_value_usdt = 230.0;
  r.managed_cost_usdt = 240.0;
  r.managed_unrealized_usdt = -10.0;
  r.unexplained_equity_gap_usdt = 4.5;
  r.starting_equity_usdt = 1247.5;
  r.net_external_flow_usdt = 0.0;
  r.strategy_net_change_usdt = -0.001;
  r.strategy_return_pct = -1.0344;
  r.integrity_score = 2.0 / 3.0 * 100.0;
  r.healthy_symbols = 2;
  r.audited_symbols = 3;
  r.accounting_confidence = "VERIFIED_EQUITY_ONLY";
  // The MATCH entry gets no line, while MISMATCH and UNKNOWN both do. Ten decimals keep the SOL
  // difference of 0 - 0.000000001 visible as -0.0000000010.
  r.symbol_audits = {audit("BTC-USDT", 0.004, 0.003, "MISMATCH"), audit("ETH-USDT", 1.0, 1.0, "MATCH"),
                     audit("SOL-USDT", 0.0, 0.000000001, "UNKNOWN")};
  EXPECT_EQ(printed(r),
            "\n" + kRule + "\n" + kTitle + "\n" + kRule + "\n" +
                "Whole OKX equity=$1234.57 | cash=$990.00 | managed value=$230.00\n"
                "Managed cost=$240.00 | managed unrealized=$-10.00 | unexplained equity gap=$+4.50\n"
                "Baseline=$1247.50 | external flow=$+0.00 | TRUE account change=$-0.00 (-1.03%)\n"
                "Inventory integrity=66.7% (2/3 symbols match) | confidence=VERIFIED_EQUITY_ONLY\n"
                "  ACCOUNTING MISMATCH BTC-USDT: OKX=0.0040000000 local=0.0030000000 difference=+0.0010000000\n"
                "  ACCOUNTING MISMATCH SOL-USDT: OKX=0.0000000000 local=0.0000000010 difference=-0.0000000010\n" +
                kNote + "\n" + kRule + "\n");
}

// Checks the lines before printing. The leading line break belongs to the first element, so it is
// not a separate empty line in the vector.
TEST(Scoreboard, NoAuditsStillPrintsTheNoteAndTheRule) {
  SnapshotReport r;
  // An integer zero must print as $0.00, just like the double zeros around it.
  r.managed_value_usdt = std::int64_t{0};
  r.integrity_score = 100.0;
  r.accounting_confidence = "HIGH";
  EXPECT_EQ(accountant_report_lines(r),
            (std::vector<std::string>{"\n" + kRule, kTitle, kRule,
                                      "Whole OKX equity=$0.00 | cash=$0.00 | managed value=$0.00",
                                      "Managed cost=$0.00 | managed unrealized=$+0.00 | unexplained equity gap=$+0.00",
                                      "Baseline=$0.00 | external flow=$+0.00 | TRUE account change=$+0.00 (+0.00%)",
                                      "Inventory integrity=100.0% (0/0 symbols match) | confidence=HIGH", kNote,
                                      kRule}));
}

}  // namespace
}  // namespace zarner::test
