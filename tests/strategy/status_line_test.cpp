// The status line as exact golden lines: status words in their order, the
// value and unrealised profit, and the three levels with "n/a" for absent ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.h"
#include "strategy/status_line.h"
#include "ledger/store_fixture.h"

namespace zarner::test {
namespace {

// Prints the status line for a given price, inventory and gain, and compares all of standard
// output with an expected line. The value and the unrealised profit follow from quantity, price
// and cost, while the gain that selects the status word is passed in separately. The next-buy
// level also depends on a last buy price stored in the ledger, so the golden cases each work on
// their own database.
Indicators at_price(double price) { return Indicators{price, {}, {}, {}, {}, {}, {}}; }

// The gain in pnl is an input of its own and need not agree with price and inventory: the first
// case passes 9.0 with nothing open and still expects SCOUTING.
struct LineCase {
  const char* name;
  Inventory inv;
  double price;
  double pnl;
  const char* last_buy_price;  // nullptr: no stored anchor
  std::string expected;
};

class StatusLine : public StoreTest {};

TEST_F(StatusLine, GoldenLines) {
  // The next-buy level is the higher of 1.5% under the stored anchor and 2% under the average.
  // With both at 65000 that is 64,025 over 63,700. With an average of 101 and an anchor of 100 it
  // is 98.98 over 98.50. The rent level is 1.25% above the average, and the rescue level 10% below
  // it, shown from 20 layers on. A loss that rounds to zero keeps its sign: 0.002 * 124 - 0.25 =
  // -0.002 prints as $-0.00.
  const std::vector<LineCase> cases = {
      {"nothing open, whatever the gain", {0.0, 0.0, 0.0, 0}, 65000.0, 9.0, "64000.0",
       "  STATUS SCOUTING   value=$0.00 unreal=$+0.00 next_buy=n/a rent_at=n/a rescue_at=n/a"},
      {"holding above 1000",
       {0.002, 130.0, 65000.0, 1},
       64000.0,
       -1.54,
       "65000.0",
       "  STATUS HOLDING    value=$128.00 unreal=$-2.00 next_buy=64,025.00 rent_at=65,812.50 "
       "rescue_at=n/a"},
      {"average-based level wins, no anchor",
       {2.0, 202.0, 101.0, 2},
       101.0,
       0.0,
       "100",
       "  STATUS HOLDING    value=$202.00 unreal=$+0.00 next_buy=98.9800 rent_at=102.2625 "
       "rescue_at=n/a"},
      {"below 1 with 8 decimals",
       {1000.0, 500.0, 0.5, 3},
       0.52,
       4.0,
       nullptr,
       "  STATUS READY_RENT value=$520.00 unreal=$+20.00 next_buy=0.49000000 "
       "rent_at=0.50625000 rescue_at=n/a"},
      {"rent ready beats hard full, rescue shown",
       {50.0, 5000.0, 100.0, 50},
       102.0,
       2.0,
       "95.0",
       "  STATUS READY_RENT value=$5100.00 unreal=$+100.00 next_buy=98.0000 rent_at=101.2500 "
       "rescue_at=90.0000"},
      {"hard full",
       {50.0, 5000.0, 100.0, 50},
       80.0,
       -20.0,
       "95.0",
       "  STATUS HARD_FULL  value=$4000.00 unreal=$-1000.00 next_buy=98.0000 rent_at=101.2500 "
       "rescue_at=90.0000"},
      {"one layer short of the rescue threshold",
       {19.0, 1900.0, 100.0, 19},
       99.0,
       -1.0,
       nullptr,
       "  STATUS HOLDING    value=$1881.00 unreal=$-19.00 next_buy=98.0000 rent_at=101.2500 "
       "rescue_at=n/a"},
      {"at the rescue threshold",
       {20.0, 2000.0, 100.0, 20},
       99.0,
       -1.0,
       nullptr,
       "  STATUS HOLDING    value=$1980.00 unreal=$-20.00 next_buy=98.0000 rent_at=101.2500 "
       "rescue_at=90.0000"},
      {"dust cost hides the next-buy level",
       {0.002, 0.25, 125.0, 1},
       124.0,
       -0.8,
       "125.0",
       "  STATUS HOLDING    value=$0.25 unreal=$-0.00 next_buy=n/a rent_at=126.5625 "
       "rescue_at=n/a"},
  };
  int n = 0;
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new file per case keeps an anchor stored by one case from reaching a later one that
    // expects none. The new file has no tables until init_db runs.
    settings_->DB_PATH = dir_.file("case" + std::to_string(++n) + ".db");
    init_db();
    if (c.last_buy_price) set_state("BTC-USDT:last_buy_price", c.last_buy_price);
    testing::internal::CaptureStdout();
    print_status_line("BTC-USDT", at_price(c.price), c.inv, c.pnl);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected + "\n");
  }
}

TEST_F(StatusLine, StatusWordsFollowTheSettings) {
  settings_->RENT_PROFIT_PCT = 3.0;
  settings_->EMERGENCY_MAX_LAYERS_PER_COIN = 5;
  // Both limits are inclusive: 5 layers of 5 are full, and a gain of exactly 3.0 is ready for rent
  // even on a full position. Without an open quantity neither matters.
  const Inventory five{5.0, 500.0, 100.0, 5};
  const Inventory four{4.0, 400.0, 100.0, 4};
  EXPECT_EQ(status_word(five, 2.99), "HARD_FULL");
  EXPECT_EQ(status_word(five, 3.0), "READY_RENT");
  EXPECT_EQ(status_word(four, 2.99), "HOLDING");
  EXPECT_EQ(status_word(Inventory{-1.0, 0.0, 0.0, 1}, 50.0), "SCOUTING");
}

TEST_F(StatusLine, StoreFailurePrintsNothing) {
  settings_->DB_PATH = dir_.file("missing-folder/zarner.db");
  testing::internal::CaptureStdout();
  // The store has to be read before anything is printed, so a failure can't leave half a line on
  // the console. EXPECT_THROW catches the error, which lets the capture be closed on the next
  // line.
  EXPECT_THROW(print_status_line("BTC-USDT", at_price(100.0), Inventory{1.0, 100.0, 100.0, 1}, 0.0),
               StoreError);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace zarner::test
