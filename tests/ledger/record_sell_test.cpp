// Booking a sale: which lots it consumes and in what order, the cost basis
// and profit, the keys and the re-anchor line, and that a refused or failed
// booking leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "common/errors.h"
#include "ledger/record_sell.h"
#include "store_fixture.h"

namespace zarner::test {
namespace {

// Sells against seeded lots and compares all that record_sell leaves in the store, on the console
// and in the ledger file. Open lots of the pair are used from the lowest entry price up, the newer
// first among equals, and each gives up cost in proportion to the quantity taken. Profit is the
// proceeds minus that cost. The buy anchor then moves to the lowest entry price still open, or is
// deleted when no lot is left. The store comes first, then the re-anchor line, then the ledger
// file.
const std::string kHeader =
    "timestamp_utc,symbol,action,price,qty,usdt,layer_count,avg_cost,pnl_pct,pnl_usdt,reason\r\n";

// Status comes last and has a default, so open lots can leave it out.
struct SeedLot {
  std::string symbol;
  double entry, qty, cost;
  std::string status = "OPEN";
};

struct LotAfter {
  double qty, cost;
  std::string status;
};

// One sale of BTC-USDT at price 100 and what it should leave. In ledger_fields the layer count is
// taken after the sale but the average cost before it: the first case shows 2 layers, yet 370 / 4
// = 92.5 over the three lots open beforehand.
struct SellCase {
  const char* name;
  std::vector<SeedLot> lots;
  double qty_to_sell, usdt;
  std::vector<LotAfter> after;      // every lot, in id order
  std::string ledger_fields;        // qty to pnl_usdt as the ledger line shows them
  // nullopt means the key must be gone, which is the outcome when no lot stays open.
  std::optional<std::string> anchor;  // last_buy_price afterwards
  std::string console;
};

class RecordSell : public StoreTest {
 protected:
  // Lots go in one by one so that ids follow the list order, on which the newer-first rule
  // depends. The key values "1.0" and "old" match nothing these sales write, so an untouched key
  // can be told from a rewritten one.
  void seed(const std::vector<SeedLot>& seeds) {
    for (const SeedLot& s : seeds) insert_lot(s.symbol, s.entry, s.qty, s.cost, s.status);
    set_state("BTC-USDT:last_buy_price", "1.0");
    set_state("BTC-USDT:last_sell_ts", "old");
  }
  std::vector<LotAfter> lots_after() {
    std::vector<LotAfter> out;
    for (const LotRow& lot : lots()) out.push_back({lot.qty, lot.cost_usdt, lot.status});
    return out;
  }
};

// Lots 2 and 3 share the entry price 90, so lot 3 goes first as the newer. The closed lot has the
// lowest entry price, 10, and would become the anchor if closed lots were considered.
const std::vector<SeedLot> kThreeLots = {
    {"BTC-USDT", 100.0, 1.0, 100.0},
    {"BTC-USDT", 90.0, 2.0, 180.0},
    {"BTC-USDT", 90.0, 1.0, 90.0},
    {"ETH-USDT", 50.0, 1.0, 50.0},
    {"BTC-USDT", 10.0, 0.0, 0.0, "CLOSED"},
};

// The console shows the price with ten decimals, while the key stores the short form, such as
// 90.0.
std::string reanchor(const std::string& price) {
  return "  RE-ANCHOR BTC-USDT: last_buy_price=" + price + " from lowest open room\n";
}

// In the last case the lot of -0.5 is closed without adding to the quantity sold, yet it still
// counts in the average: 200 / 1.5 = 133.3333333333.
TEST_F(RecordSell, ConsumesCheapestLotsFirst) {
  // In doubles this is not exactly 0.01. It repeats the arithmetic of the sale, 1.0 less 0.01 from
  // the first lot and then 1.0 less that result, so the rest can be compared without tolerance.
  const double small_rest = 1.0 - (1.0 - 0.01);
  // First case: 1.5 takes all of lot 3 (cost 90) and 0.5 of lot 2 (180 * 0.5 / 2 = 45), so the
  // basis is 135 and the profit 15, or 11.1111%. A rest of 1e-12 closes the lot and drops its
  // remaining cost: the sale is charged 1.0 of the 2.0. Selling more than is held uses up what
  // there is, 600 - 250 = 350. With no open lot the basis is zero, so all proceeds are profit, the
  // percentage is 0 and the average stays blank.
  const std::vector<SellCase> cases = {
      {"spans two lots with a partial rest; other pairs and closed lots untouched",
       kThreeLots, 1.5, 150.0,
       {{1.0, 100.0, "OPEN"}, {1.5, 135.0, "OPEN"}, {0.0, 0.0, "CLOSED"}, {1.0, 50.0, "OPEN"},
        {0.0, 0.0, "CLOSED"}},
       "1.5000000000,150.0000,2,92.5000000000,11.1111,15.0000", "90.0",
       reanchor("90.0000000000")},
      {"exactly the single open lot", {{"BTC-USDT", 100.0, 1.0, 100.0}}, 1.0, 110.0,
       {{0.0, 0.0, "CLOSED"}}, "1.0000000000,110.0000,0,100.0000000000,10.0000,10.0000",
       std::nullopt, ""},
      {"1e-12 left closes the lot", {{"BTC-USDT", 100.0, 2e-12, 2.0}}, 1e-12, 5.0,
       {{0.0, 0.0, "CLOSED"}},
       "0.0000000000,5.0000,0,1000000000000.0000000000,400.0000,4.0000", std::nullopt, ""},
      {"more than 1e-12 left stays open", {{"BTC-USDT", 100.0, 3e-12, 3.0}}, 1e-12, 5.0,
       {{3e-12 - 1e-12, 3.0 * ((3e-12 - 1e-12) / 3e-12), "OPEN"}},
       "0.0000000000,5.0000,1,1000000000000.0000000000,400.0000,4.0000", "100.0",
       reanchor("100.0000000000")},
      {"more than all lots hold",
       {{"BTC-USDT", 100.0, 1.0, 100.0}, {"BTC-USDT", 120.0, 2.0, 150.0}}, 5.0, 600.0,
       {{0.0, 0.0, "CLOSED"}, {0.0, 0.0, "CLOSED"}},
       "5.0000000000,600.0000,0,83.3333333333,140.0000,350.0000", std::nullopt, ""},
      {"no open lot", {}, 1.0, 50.0, {}, "1.0000000000,50.0000,0,,0.0000,50.0000", std::nullopt,
       ""},
      {"equal entry prices: newer lot first",
       {{"BTC-USDT", 90.0, 1.0, 90.0}, {"BTC-USDT", 90.0, 1.0, 91.0}}, 1.0, 100.0,
       {{1.0, 90.0, "OPEN"}, {0.0, 0.0, "CLOSED"}},
       "1.0000000000,100.0000,1,90.5000000000,9.8901,9.0000", "90.0", reanchor("90.0000000000")},
      {"a cheaper small lot goes first",
       {{"BTC-USDT", 80.0, 0.01, 0.8}, {"BTC-USDT", 90.0, 1.0, 90.0}}, 1.0, 110.0,
       {{0.0, 0.0, "CLOSED"}, {small_rest, 90.0 * (small_rest / 1.0), "OPEN"}},
       "1.0000000000,110.0000,1,89.9009900990,22.3582,20.1000", "90.0",
       reanchor("90.0000000000")},
      {"a lot with a negative quantity gives nothing",
       {{"BTC-USDT", 50.0, -0.5, 0.0}, {"BTC-USDT", 100.0, 2.0, 200.0}}, 1.0, 120.0,
       {{0.0, 0.0, "CLOSED"}, {1.0, 100.0, "OPEN"}},
       "1.0000000000,120.0000,1,133.3333333333,20.0000,20.0000", "100.0",
       reanchor("100.0000000000")},
  };
  for (const SellCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new database and ledger path per case, because the checks below expect one trade row and a
    // file with one header and one line.
    TempDir dir;
    settings_->DB_PATH = dir.file("zarner.db");
    settings_->TRADES_CSV = dir.file("trades.csv");
    init_db();
    seed(c.lots);

    testing::internal::CaptureStdout();
    // The reason names lot 1 but does not steer the choice; in the first case lot 1 stays whole.
    record_sell("BTC-USDT", 100.0, c.qty_to_sell, c.usdt, "sell_exact_layer:id=1");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);

    const std::vector<LotAfter> after = lots_after();
    // Ends the test on a mismatch, so the loop cannot index past the shorter list.
    ASSERT_EQ(after.size(), c.after.size());
    for (size_t i = 0; i < after.size(); ++i) {
      SCOPED_TRACE("lot " + std::to_string(i + 1));
      EXPECT_EQ(after[i].qty, c.after[i].qty);
      EXPECT_EQ(after[i].cost, c.after[i].cost);
      EXPECT_EQ(after[i].status, c.after[i].status);
    }
    ASSERT_EQ(trades().size(), 1u);
    EXPECT_EQ(trades()[0].side, "SELL");
    EXPECT_EQ(trades()[0].qty, c.qty_to_sell);
    EXPECT_EQ(trades()[0].usdt_value, c.usdt);
    EXPECT_EQ(trades()[0].timestamp_utc, kFixedNow);
    EXPECT_EQ(get_state("BTC-USDT:last_sell_ts"), kFixedNow);
    EXPECT_EQ(get_state("BTC-USDT:last_buy_price"), c.anchor);
    EXPECT_EQ(ledger_bytes(), kHeader + kFixedNow + ",BTC-USDT,SELL,100.0000000000," +
                                  c.ledger_fields + ",sell_exact_layer:id=1\r\n");
  }
}

TEST_F(RecordSell, RefusesAmountsThatAreNotFiniteAndPositive) {
  seed(kThreeLots);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double price, qty, usdt;
    const char* message;
  };
  const std::vector<Case> cases = {
      {-1.0, 1.0, 1.0, "sell refused: price must be a finite number above 0, got -1.0"},
      {1.0, 0.0, 1.0, "sell refused: qty_to_sell must be a finite number above 0, got 0.0"},
      {1.0, -0.5, 1.0, "sell refused: qty_to_sell must be a finite number above 0, got -0.5"},
      {1.0, nan, 1.0, "sell refused: qty_to_sell must be a finite number above 0, got nan"},
      {1.0, 1.0, 0.0, "sell refused: usdt_value must be a finite number above 0, got 0.0"},
  };
  const std::vector<LotRow> before = lots();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      record_sell("BTC-USDT", c.price, c.qty, c.usdt, "r");
      ADD_FAILURE() << "no error";
    } catch (const BookingError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(lots_after().size(), before.size());
  // Lot 3 is the one a sale would use up first, so it would show a refused booking that went
  // through.
  EXPECT_EQ(lots()[2].status, "OPEN");
  EXPECT_TRUE(trades().empty());
  EXPECT_EQ(get_state("BTC-USDT:last_sell_ts"), "old");
  EXPECT_FALSE(std::filesystem::exists(settings().TRADES_CSV));
}

TEST_F(RecordSell, FailureInsideTheBookingLeavesNoTrace) {
  for (const char* table : {"zarn_trades", "zarn_state"}) {
    SCOPED_TRACE(table);
    TempDir dir;
    settings_->DB_PATH = dir.file("zarner.db");
    init_db();
    seed(kThreeLots);
    // Taken after seeding and before the triggers, because seed() writes keys itself and would
    // fail once zarn_state is blocked.
    const std::vector<std::string> state_before = state_rows();
    fail_writes_to(table);

    testing::internal::CaptureStdout();
    EXPECT_THROW(record_sell("BTC-USDT", 100.0, 1.5, 150.0, "r"), StoreError);
    // The re-anchor line reports a stored change, so it must not appear when the booking fails.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::vector<LotAfter> after = lots_after();
    ASSERT_EQ(after.size(), kThreeLots.size());
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].qty, kThreeLots[i].qty);
      EXPECT_EQ(after[i].cost, kThreeLots[i].cost);
      EXPECT_EQ(after[i].status, kThreeLots[i].status);
    }
    EXPECT_TRUE(trades().empty());
    EXPECT_EQ(state_rows(), state_before);
    EXPECT_FALSE(std::filesystem::exists(settings().TRADES_CSV));
  }
}

TEST_F(RecordSell, LedgerFailureLeavesTheBookingStored) {
  seed(kThreeLots);
  settings_->TRADES_CSV = dir_.file("no-such-folder/trades.csv");
  testing::internal::CaptureStdout();
  EXPECT_THROW(record_sell("BTC-USDT", 100.0, 1.5, 150.0, "r"), FileError);
  // The console line is out before the ledger failure ends the call. Lot 3 is used up and lot 2
  // keeps 1.5 at 90, hence the anchor.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), reanchor("90.0000000000"));
  EXPECT_EQ(lots()[2].status, "CLOSED");
  EXPECT_EQ(trades().size(), 1u);
  EXPECT_EQ(get_state("BTC-USDT:last_sell_ts"), kFixedNow);
  EXPECT_EQ(get_state("BTC-USDT:last_buy_price"), "90.0");
}

}  // namespace
}  // namespace zarner::test
