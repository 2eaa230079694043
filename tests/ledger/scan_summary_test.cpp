// The scan summary block as exact golden lines, from the scan's rows and a
// small trade ledger file (or none).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ledger/scan_summary.h"
#include "store_fixture.h"

namespace zarner::test {
namespace {

// Compares the whole printed block with expected text, so a change in spacing, sign or rounding
// fails. Rows are passed in directly, while the trade figures come from the file at TRADES_CSV,
// which the fixture names but does not create. "Today" is the date of the fixture's fixed clock,
// 2026-01-02.
const std::string kRule(120, '-');

std::string block(const std::string& inventory, const std::string& ledger) {
  return "\n" + kRule + "\nZARN SUMMARY\n" + kRule + "\n" + inventory + "\n" + ledger + "\n" +
         kRule + "\n";
}

class ScanSummary : public StoreTest {
 protected:
  std::string printed(const std::vector<SummaryRow>& rows) {
    testing::internal::CaptureStdout();
    print_zarn_summary(rows);
    return testing::internal::GetCapturedStdout();
  }
};

// A missing ledger file counts as no trades, not as an error, and a zero profit carries a plus
// sign.
TEST_F(ScanSummary, NoRowsAndNoLedger) {
  EXPECT_EQ(printed({}),
            block("Inventory value=$0.00 | invested=$0.00 | unrealized=$+0.00 | open_coins=0 | "
                  "layers=0",
                  "Rent today=$+0.0000 | rent total=$+0.0000 | buys today=0 | sells today=0 | "
                  "best tenant=n/a $+0.0000"));
}

// Value is 128.5 + 1300.126 = 1428.626 and invested 1364.5, so unrealized is 64.126, shown as
// 64.13. The ETH-USDT sale is from the day before: it enters the total, -0.03 - 0.02, but not
// today's figures. The best tenant may have a loss, as long as it is the smaller one.
TEST_F(ScanSummary, TotalsAndLedgerFigures) {
  write_file(settings().TRADES_CSV,
             "timestamp_utc,symbol,action,price,qty,usdt,layer_count,avg_cost,pnl_pct,pnl_usdt,"
             "reason\r\n"
             "2026-01-01T10:00:00+00:00,ETH-USDT,SELL,1,1,1,0,1,0,-0.0300,r\r\n"
             "2026-01-02T01:00:00+00:00,BTC-USDT,BUY,1,1,1,1,1,0.0000,0.0000,r\r\n"
             "2026-01-02T02:00:00+00:00,BTC-USDT,SELL,1,1,1,0,1,0,-0.0200,r\r\n");
  const std::vector<SummaryRow> rows = {
      {"BTC-USDT", 0.002, 130.0, 2, 128.5},
      {"ETH-USDT", 0.0, 0.0, 0, 0.0},  // everything sold in this scan
      {"SOL-USDT", 10.0, 1234.5, 3, 1300.126},
  };
  EXPECT_EQ(printed(rows),
            block("Inventory value=$1428.63 | invested=$1364.50 | unrealized=$+64.13 | "
                  "open_coins=2 | layers=5",
                  "Rent today=$-0.0200 | rent total=$-0.0500 | buys today=1 | sells today=1 | "
                  "best tenant=BTC-USDT $-0.0200"));
}

// 99.996 - 100 = -0.004 prints as -0.00, although the value itself rounds up to 100.00.
TEST_F(ScanSummary, LossShowsItsSignAfterTheDollar) {
  EXPECT_EQ(printed({{"BTC-USDT", 1.0, 100.0, 1, 99.996}}),
            block("Inventory value=$100.00 | invested=$100.00 | unrealized=$-0.00 | open_coins=1 | "
                  "layers=1",
                  "Rent today=$+0.0000 | rent total=$+0.0000 | buys today=0 | sells today=0 | "
                  "best tenant=n/a $+0.0000"));
}

}  // namespace
}  // namespace zarner::test
