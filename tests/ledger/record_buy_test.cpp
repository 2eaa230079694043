// Booking a buy: the lot, the trade row, the two keys and the ledger line,
// and that a refused or failed booking leaves nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/errors.h"
#include "common/parse_rules.h"
#include "ledger/record_buy.h"
#include "store_fixture.h"

namespace zarner::test {
namespace {

// Each test calls record_buy on a fresh store and reads the result back through the fixture's
// helpers, which open their own connections and so see just what was committed. The fixture's
// fixed clock lets times be compared as exact text. Together the tests pin an order: bad amounts
// are refused before anything is stored, then lot, trade and keys stand or fall as one unit, and
// the ledger line comes last. A database failure therefore leaves no ledger file, while a ledger
// failure leaves the booking in place.
const std::string kHeader =
    "timestamp_utc,symbol,action,price,qty,usdt,layer_count,avg_cost,pnl_pct,pnl_usdt,reason\r\n";

using RecordBuy = StoreTest;

TEST_F(RecordBuy, FirstLotOfAPair) {
  record_buy("BTC-USDT", 65000.5, 0.002, 130.001, "first_layer_rsi=25.00:order=dryrun-ab:dry_run");

  ASSERT_EQ(lots().size(), 1u);
  const LotRow lot = lots()[0];
  EXPECT_EQ(lot.symbol, "BTC-USDT");
  EXPECT_EQ(lot.entry_price, 65000.5);
  EXPECT_EQ(lot.qty, 0.002);
  EXPECT_EQ(lot.cost_usdt, 130.001);
  EXPECT_EQ(lot.status, "OPEN");
  EXPECT_EQ(lot.created_at, kFixedNow);

  ASSERT_EQ(trades().size(), 1u);
  const TradeRow trade = trades()[0];
  EXPECT_EQ(trade.side, "BUY");
  EXPECT_EQ(trade.price, 65000.5);
  EXPECT_EQ(trade.qty, 0.002);
  EXPECT_EQ(trade.usdt_value, 130.001);
  EXPECT_EQ(trade.reason, "first_layer_rsi=25.00:order=dryrun-ab:dry_run");
  EXPECT_EQ(trade.timestamp_utc, kFixedNow);

  // The parentheses around the vector keep the macro from splitting the braced list at its comma.
  EXPECT_EQ(state_rows(), (std::vector<std::string>{"BTC-USDT:last_buy_price=65000.5",
                                                    std::string("BTC-USDT:last_buy_ts=") + kFixedNow}));
  // The average cost is 130.001 / 0.002 = 65000.5, and a buy shows both profit fields as 0.0000.
  EXPECT_EQ(ledger_bytes(),
            kHeader + kFixedNow +
                ",BTC-USDT,BUY,65000.5000000000,0.0020000000,130.0010,1,65000.5000000000,0.0000,"
                "0.0000,first_layer_rsi=25.00:order=dryrun-ab:dry_run\r\n");
}

// Layer count and average cover the pair's open lots including the new one: quantity 0.03 + 3/95 =
// 0.0615789, cost 3 + 3 = 6, so 97.4358974359 over 2 layers. Counting the closed lot or the
// ETH-USDT lot would change the line.
TEST_F(RecordBuy, LedgerLineCarriesTheOpenTotalsAfterTheBuy) {
  insert_lot("BTC-USDT", 100.0, 0.03, 3.0);
  insert_lot("BTC-USDT", 50.0, 0.0, 0.0, "CLOSED");
  insert_lot("ETH-USDT", 10.0, 5.0, 50.0);
  record_buy("BTC-USDT", 95.0, 3.0 / 95.0, 3.0, "next_layer_settled_from_last=-5.00%");
  EXPECT_EQ(get_state("BTC-USDT:last_buy_price"), "95.0");
  EXPECT_EQ(ledger_bytes(), kHeader + kFixedNow +
                                ",BTC-USDT,BUY,95.0000000000,0.0315789474,3.0000,2,97.4358974359,"
                                "0.0000,0.0000,next_layer_settled_from_last=-5.00%\r\n");
}

TEST_F(RecordBuy, AnchorTextReadsBackAsThePrice) {
  const std::vector<std::pair<double, std::string>> cases = {
      {95.0, "95.0"}, {0.00001234, "1.234e-05"}, {65000.5, "65000.5"}, {0.0123, "0.0123"},
      {2.5e16, "2.5e+16"}};
  for (const auto& [price, text] : cases) {
    SCOPED_TRACE(text);
    record_buy("X-USDT", price, 1.0, 1.0, "r");
    const std::optional<std::string> stored = get_state("X-USDT:last_buy_price");
    EXPECT_EQ(stored, text);
    // Compared without tolerance: the text must hold enough digits to give back the same double,
    // in plain or exponent form.
    EXPECT_EQ(parse_decimal(*stored), price);
  }
}

// NaN <= 0 is false and infinity is above 0, so a sign check alone would let both through.
TEST_F(RecordBuy, RefusesAmountsThatAreNotFiniteAndPositive) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double price, qty, usdt;
    const char* message;
  };
  const std::vector<Case> cases = {
      {nan, 1.0, 1.0, "buy refused: price must be a finite number above 0, got nan"},
      {0.0, 1.0, 1.0, "buy refused: price must be a finite number above 0, got 0.0"},
      {1.0, -1.0, 1.0, "buy refused: qty must be a finite number above 0, got -1.0"},
      {1.0, 0.0, 1.0, "buy refused: qty must be a finite number above 0, got 0.0"},
      {1.0, 1.0, inf, "buy refused: usdt must be a finite number above 0, got inf"},
      {1.0, 1.0, -inf, "buy refused: usdt must be a finite number above 0, got -inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      record_buy("BTC-USDT", c.price, c.qty, c.usdt, "r");
      ADD_FAILURE() << "no error";
    } catch (const BookingError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_TRUE(lots().empty());
  EXPECT_TRUE(trades().empty());
  EXPECT_TRUE(state_rows().empty());
  // Not even a header is left behind by a refusal.
  EXPECT_FALSE(std::filesystem::exists(settings().TRADES_CSV));
}

TEST_F(RecordBuy, FailureInsideTheBookingLeavesNoTrace) {
  for (const char* table : {"zarn_trades", "zarn_state"}) {
    SCOPED_TRACE(table);
    // Triggers stay in the database file, so each pass needs a new one; otherwise the zarn_trades
    // trigger would still fire in the zarn_state pass.
    TempDir dir;
    settings_->DB_PATH = dir.file("zarner.db");
    init_db();
    // Written before the triggers go in, since one on zarn_state would block it. The old anchor
    // must survive the failed buy at 95.
    set_state("BTC-USDT:last_buy_price", "80.0");
    fail_writes_to(table);
    EXPECT_THROW(record_buy("BTC-USDT", 95.0, 1.0, 95.0, "r"), StoreError);
    // zarn_lots itself still takes writes, so an empty table shows that a lot does not outlive the
    // failure of another table.
    EXPECT_TRUE(lots().empty());
    EXPECT_TRUE(trades().empty());
    EXPECT_EQ(state_rows(), std::vector<std::string>{"BTC-USDT:last_buy_price=80.0"});
    EXPECT_FALSE(std::filesystem::exists(settings().TRADES_CSV));
  }
}

TEST_F(RecordBuy, LedgerFailureLeavesTheBookingStored) {
  settings_->TRADES_CSV = dir_.file("no-such-folder/trades.csv");
  // FileError does not mean "not booked": a caller that repeated the buy would add a second lot.
  EXPECT_THROW(record_buy("BTC-USDT", 95.0, 1.0, 95.0, "r"), FileError);
  EXPECT_EQ(lots().size(), 1u);
  EXPECT_EQ(trades().size(), 1u);
  EXPECT_EQ(get_state("BTC-USDT:last_buy_price"), "95.0");
  EXPECT_EQ(get_state("BTC-USDT:last_buy_ts"), kFixedNow);
}

}  // namespace
}  // namespace zarner::test
