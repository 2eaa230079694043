// The dust reset on real store files: its thresholds at and around their
// boundaries, what a reset writes and keeps, and that a failure or a bad
// price leaves the position exactly as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/errors.h"
#include "ledger/dust_reset.h"
#include "ledger/inventory.h"
#include "store_fixture.h"

namespace zarner::test {
namespace {

// Each test fills a store file, calls reset, then reads the same file back, so the checks see what
// was written and not just what the call returned.
class DustReset : public StoreTest {
 protected:
  // Points the settings at a new file and creates its tables. n must differ within a test, or the
  // earlier case's lots would still be there.
  void fresh_store(int n) {
    settings_->DB_PATH = dir_.file("case" + std::to_string(n) + ".db");
    init_db();
  }
  // Hands over the printed text on both ways out. The catch ends the capture before rethrowing,
  // because GoogleTest allows one stdout capture at a time and the next call would abort.
  bool reset(const std::string& symbol, double price, std::string* console = nullptr) {
    testing::internal::CaptureStdout();
    bool done = false;
    try {
      done = cleanup_dust_position(symbol, price);
    } catch (...) {
      const std::string out = testing::internal::GetCapturedStdout();
      if (console) *console = out;
      throw;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    if (console) *console = out;
    return done;
  }
};

struct ThresholdCase {
  const char* name;
  double qty, cost, price;
  bool reset;
};

// Either amount being small is enough, and the limit itself counts: a cost of 0.25 with a value of
// 5.0 resets, a cost of 0.2501 does not. The value is qty times price. 0.25 is exact in binary, so
// rounding cannot blur the equality cases.
TEST_F(DustReset, DustWhenCostOrValueIsAtOrBelowTheBase) {
  const std::vector<ThresholdCase> cases = {
      {"small cost, large value", 1.0, 0.20, 5.0, true},
      {"cost at the base", 1.0, 0.25, 5.0, true},
      {"cost just above the base, large value", 1.0, 0.2501, 5.0, false},
      {"value at the base", 0.25, 5.0, 1.0, true},
      {"value just above the base", 0.2501, 5.0, 1.0, false},
      {"value just below the base", 0.2499, 5.0, 1.0, true},
      {"both above", 2.0, 10.0, 5.0, false},
      {"both tiny", 0.0001, 0.01, 100.0, true},
  };
  int n = 0;
  for (const ThresholdCase& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_store(++n);
    insert_lot("BTC-USDT", c.cost / c.qty, c.qty, c.cost);
    EXPECT_EQ(reset("BTC-USDT", c.price), c.reset);
    EXPECT_EQ(open_inventory("BTC-USDT").layers, c.reset ? 0 : 1);
    EXPECT_EQ(trades().size(), c.reset ? 1u : 0u);
  }
}

// The three open lots add up to a quantity and a cost of 0.13, worth 0.13 * 0.95 = 0.1235, so both
// amounts are under the base.
TEST_F(DustReset, ResetClosesAllOpenLotsAndBooksOneRow) {
  insert_lot("BTC-USDT", 1.0, 0.05, 0.05);
  insert_lot("BTC-USDT", 1.0, 0.03, 0.03);
  insert_lot("BTC-USDT", 1.0, 0.05, 0.05);
  insert_lot("BTC-USDT", 2.0, 0.0, 0.0, "CLOSED");
  insert_lot("ETH-USDT", 1.0, 0.05, 0.05);  // another pair's dust stays
  set_state("BTC-USDT:last_buy_price", "1.0");
  set_state("BTC-USDT:rescue_count", "2");
  set_state("BTC-USDT:last_buy_ts", "2026-01-01T00:00:00+00:00");
  set_state("BTC-USDT:last_sell_ts", "2026-01-01T01:00:00+00:00");
  set_state("ETH-USDT:last_buy_price", "1.0");

  std::string console;
  ASSERT_TRUE(reset("BTC-USDT", 0.95, &console));

  EXPECT_EQ(console, "  DUST RESET BTC-USDT: value=$0.1235 cost=$0.1300 -> fresh scouting\n");
  const std::vector<TradeRow> rows = trades();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].symbol, "BTC-USDT");
  EXPECT_EQ(rows[0].side, "DUST_RESET");
  EXPECT_DOUBLE_EQ(rows[0].price, 0.95);
  EXPECT_DOUBLE_EQ(rows[0].qty, 0.13);
  EXPECT_DOUBLE_EQ(rows[0].usdt_value, 0.1235);
  EXPECT_EQ(rows[0].reason, "dust_reset:value=$0.1235:cost=$0.1300");
  EXPECT_EQ(rows[0].timestamp_utc, kFixedNow);

  for (const LotRow& lot : lots()) {
    if (lot.symbol != "BTC-USDT") continue;
    EXPECT_EQ(lot.status, "CLOSED");
    EXPECT_EQ(lot.qty, 0.0);
    EXPECT_EQ(lot.cost_usdt, 0.0);
  }
  const Inventory after = open_inventory("BTC-USDT");
  EXPECT_EQ(after.qty, 0.0);
  EXPECT_EQ(after.layers, 0);
  EXPECT_EQ(open_inventory("ETH-USDT").layers, 1);
  // The reset deletes last_buy_price and rescue_count of the pair but keeps its two times.
  EXPECT_EQ(state_rows(), (std::vector<std::string>{
                              "BTC-USDT:last_buy_ts=2026-01-01T00:00:00+00:00",
                              "BTC-USDT:last_sell_ts=2026-01-01T01:00:00+00:00",
                              "ETH-USDT:last_buy_price=1.0",
                          }));
  EXPECT_EQ(ledger_bytes(), "");  // resets never reach the trade ledger file

  EXPECT_FALSE(reset("BTC-USDT", 0.95));  // nothing left to reset
  EXPECT_EQ(trades().size(), 1u);
}

TEST_F(DustReset, NothingHappensWithoutAPositionOrAUsablePrice) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double price : {0.0, -1.0, -0.0, nan, inf, -inf}) {
    SCOPED_TRACE(price);
    insert_lot("BTC-USDT", 100.0, 0.01, 1.0);
    set_state("BTC-USDT:last_buy_price", "100.0");
    EXPECT_FALSE(reset("BTC-USDT", price));
    // The rounds share one store and each adds a lot, so the count runs from 1 to 6 and all of
    // them must still be open.
    EXPECT_EQ(open_inventory("BTC-USDT").layers, static_cast<std::int64_t>(lots().size()));
    EXPECT_TRUE(trades().empty());
    EXPECT_EQ(state_rows(), std::vector<std::string>{"BTC-USDT:last_buy_price=100.0"});
  }
  EXPECT_FALSE(reset("SOL-USDT", 1.0));  // no open lot
  EXPECT_TRUE(trades().empty());
}

// With the switch on, this path raises StoreError, as the last test shows. A plain false therefore
// proves that the switch is tested before the store is opened.
TEST_F(DustReset, SwitchOffReadsNothing) {
  settings_->RESET_AFTER_DUST_ENABLED = false;
  settings_->DB_PATH = dir_.file("missing-folder/zarner.db");
  EXPECT_FALSE(reset("BTC-USDT", 1.0));
}

// The booked row and the keys live in different tables, so each fails in turn. Whichever breaks,
// the closing of the lot must be undone too, and no reset may be announced.
TEST_F(DustReset, FailedWriteLeavesLotsRowsAndKeysAsTheyWere) {
  int n = 0;
  for (const char* table : {"zarn_trades", "zarn_state"}) {
    SCOPED_TRACE(table);
    fresh_store(++n);
    insert_lot("BTC-USDT", 1.0, 0.1, 0.1);
    set_state("BTC-USDT:last_buy_price", "1.0");
    set_state("BTC-USDT:rescue_count", "1");
    fail_writes_to(table);
    std::string console;
    EXPECT_THROW(reset("BTC-USDT", 1.0, &console), StoreError);
    EXPECT_EQ(console, "");
    EXPECT_EQ(open_inventory("BTC-USDT").layers, 1);
    EXPECT_TRUE(trades().empty());
    EXPECT_EQ(state_rows(), (std::vector<std::string>{"BTC-USDT:last_buy_price=1.0",
                                                      "BTC-USDT:rescue_count=1"}));
  }
}

TEST_F(DustReset, UnreadableStoreReachesTheCaller) {
  settings_->DB_PATH = dir_.file("missing-folder/zarner.db");
  EXPECT_THROW(reset("BTC-USDT", 1.0), StoreError);
}

}  // namespace
}  // namespace zarner::test
