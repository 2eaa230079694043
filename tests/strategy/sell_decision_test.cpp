// The sell decision over real lot rows in a temporary ledger database: which
// lot qualifies (own entry price, value floor, cheapest then newest), the
// cooldown, the exact reason texts and the profit boundary.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/sqlite_db.h"
#include "ledger/inventory.h"
#include "ledger/store.h"
#include "strategy/indicators.h"
#include "strategy/sell_decision.h"
#include "strategy_fixture.h"

namespace zarner {
namespace {

using std::nullopt;
using std::optional;

// Serves as default symbol of a lot, argument of each sale check and prefix of the cooldown key,
// so all three must stay the same text.
const std::string kPair = "ETH-USDT";

// Filled by position: id, entry price, quantity, cost. Status and symbol come last so that a case
// names them only when it wants a lot that must be ignored.
struct Lot {
  std::int64_t id;
  double entry_price, qty, cost_usdt;
  std::string status = "OPEN";
  std::string symbol = kPair;
};

// The ticker and the newest one-minute close both at `price`.
Indicators at(double price) {
  // The fields are positional: the ticker is first and the newest close eighth. Leaving the last
  // one empty would make the decision refuse every lot, as there would be no close to confirm the
  // ticker.
  return Indicators{price, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, price};
}

class SellDecision : public test::StrategyStoreTest {
 protected:
  // Replaces the whole table, so a case in a loop sees no lots of the case before it. All rows get
  // the same creation time, which leaves the id to tell which of two equal entries is newer.
  void store_lots(const std::vector<Lot>& lots) {
    SqliteDb db = open_store();
    db.exec("DELETE FROM zarn_lots");
    for (const Lot& lot : lots) {
      db.run("INSERT INTO zarn_lots(id, symbol, entry_price, qty, cost_usdt, status, created_at) "
             "VALUES(?, ?, ?, ?, ?, ?, '2026-01-01T00:00:00+00:00')",
             lot.id, lot.symbol, lot.entry_price, lot.qty, lot.cost_usdt, lot.status);
    }
  }
};

TEST_F(SellDecision, WhichLotIsSold) {
  struct Case {
    std::string name;
    std::vector<Lot> lots;
    double price;
    Decision expected;
  };
  // The value floor is measured at the current price, not at cost: 0.0199 * 100 = 1.99 is refused
  // and 0.02 * 100 = 2.00 is sold, though that lot cost only 1.60. In the equal-entry case the
  // newest id, 3, is stored between the others, so neither the first nor the last row inserted
  // would pass by luck. The expected texts also fix the decimals of the entry: two at 64,000.00,
  // four at 80.0000, eight at 0.50000000.
  const std::vector<Case> cases = {
      // (101.25 - 100) / 100 * 100 is exactly 1.25; (101.25 / 100 - 1) * 100
      // would be 1.2499999999999956 and miss the target.
      {"profit exactly at the target", {{1, 100.0, 0.03, 3.0}}, 101.25,
       {true, "sell_exact_layer:id=1:entry=100.0000:profit=1.25%/$0.04", 0.03}},
      {"just below the target", {{1, 100.0, 0.03, 3.0}}, 101.2499, {false, "no_layer_at_target", 0.0}},
      {"value just below the floor", {{4, 80.0, 0.0199, 1.592}}, 100.0, {false, "no_layer_at_target", 0.0}},
      {"value exactly at the floor", {{4, 80.0, 0.02, 1.6}}, 100.0,
       {true, "sell_exact_layer:id=4:entry=80.0000:profit=25.00%/$0.40", 0.02}},
      {"cheapest first", {{1, 100.0, 0.03, 3.0}, {2, 90.0, 0.03, 2.7}}, 110.0,
       {true, "sell_exact_layer:id=2:entry=90.0000:profit=22.22%/$0.60", 0.03}},
      {"newest of equal entries first", {{1, 90.0, 0.05, 4.5}, {3, 90.0, 0.04, 3.6}, {2, 90.0, 0.03, 2.7}}, 100.0,
       {true, "sell_exact_layer:id=3:entry=90.0000:profit=11.11%/$0.40", 0.04}},
      // The cheaper lot is too small to sell; the dearer one passes both tests.
      {"small cheap lot passed over", {{1, 90.0, 0.01, 0.9}, {2, 95.0, 0.05, 4.75}}, 100.0,
       {true, "sell_exact_layer:id=2:entry=95.0000:profit=5.26%/$0.25", 0.05}},
      {"rows at or below zero skipped",
       {{1, 0.0, 1.0, 1.0}, {2, 50.0, 0.0, 1.0}, {3, 60.0, 1.0, 0.0}, {4, 70.0, -1.0, 5.0}, {5, 80.0, 0.05, 4.0}},
       100.0, {true, "sell_exact_layer:id=5:entry=80.0000:profit=25.00%/$1.00", 0.05}},
      {"closed lots and other pairs ignored",
       {{1, 50.0, 0.05, 2.5, "CLOSED"}, {2, 50.0, 0.05, 2.5, "OPEN", "BTC-USDT"}, {3, 99.5, 0.05, 4.975}}, 100.0,
       {false, "no_layer_at_target", 0.0}},
      {"entry with thousands separators", {{7, 64000.0, 0.000125, 8.0}}, 64800.0,
       {true, "sell_exact_layer:id=7:entry=64,000.00:profit=1.25%/$0.10", 0.000125}},
      {"entry below one", {{9, 0.5, 10.0, 5.0}}, 0.75,
       {true, "sell_exact_layer:id=9:entry=0.50000000:profit=50.00%/$2.50", 10.0}},
      {"open lots but none at target", {{1, 100.0, 0.03, 3.0}, {2, 101.0, 0.03, 3.03}}, 100.5,
       {false, "no_layer_at_target", 0.0}},
  };
  for (const Case& c : cases) {
    store_lots(c.lots);
    // The inventory figures match none of the lots on purpose. They only have to show an open
    // quantity; the quantity sold and the profit must come from the chosen row.
    EXPECT_EQ(should_sell(kPair, at(c.price), Inventory{1.0, 1.0, 1.0, 1}), c.expected) << c.name;
  }
}

// The ticker may stand up to 5 % from the newest close, more than a profit
// target: a lot is sold only when it has reached its target at both, and
// its figures are those at the lower of the two.
TEST_F(SellDecision, TheTickerAndTheNewestCloseMustBothReachTheTarget) {
  // Stored once for all cases, because deciding on a sale leaves the lot open.
  store_lots({{1, 100.0, 0.03, 3.0}});
  const Decision none{false, "no_layer_at_target", 0.0};
  // The profit is 0.03 * 101.25 - 3.0 = 0.0375, printed as $0.04. A ticker of 102.0 would give
  // 2.00% instead, so this text shows that the lower price was used.
  const Decision at_target{true, "sell_exact_layer:id=1:entry=100.0000:profit=1.25%/$0.04", 0.03};
  struct Case {
    std::string name;
    double ticker;
    // An empty close means that nothing is sold; the ticker does not stand in for it.
    optional<double> close;
    Decision expected;
  };
  const std::vector<Case> cases = {
      {"a ticker 4.95 % above closes under the lot", 103.9, 99.0, none},
      {"a close above a ticker under the lot", 99.0, 103.9, none},
      {"the close at the target, the ticker above it", 102.0, 101.25, at_target},
      {"the ticker at the target, the close above it", 101.25, 102.0, at_target},
      {"the close just under the target", 103.9, 101.2499, none},
      {"no close to confirm the ticker", 103.9, nullopt, none},
  };
  for (const Case& c : cases) {
    // Built by hand because at() would set the ticker and the close to the same price.
    const Indicators ind{c.ticker, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, c.close};
    EXPECT_EQ(should_sell(kPair, ind, Inventory{0.03, 3.0, 100.0, 1}), c.expected) << c.name;
  }
}

TEST_F(SellDecision, InventoryAndCooldown) {
  // At 102.0 this lot is 2.00% up and worth 3.06, so it qualifies in each case below. A refusal
  // can therefore only come from the inventory or the cooldown.
  store_lots({{1, 100.0, 0.03, 3.0}});
  const Decision sale{true, "sell_exact_layer:id=1:entry=100.0000:profit=2.00%/$0.06", 0.03};
  struct Case {
    std::string name;
    double inv_qty;
    optional<std::string> last_sell;
    Decision expected;
  };
  // The cooldown ends at exactly 600 seconds: an age of 599.9 still blocks, 600 does not. A sale
  // time ten seconds ahead gives a negative age and blocks too, while a text that is not a time
  // counts as no earlier sale.
  const std::vector<Case> cases = {
      {"no open quantity", 0.0, nullopt, {false, "no_inventory", 0.0}},
      {"negative open quantity", -1.0, nullopt, {false, "no_inventory", 0.0}},
      {"never sold", 0.03, nullopt, sale},
      {"sold 599 seconds ago", 0.03, clock_.iso_ago(599.9), {false, "sell_cooldown", 0.0}},
      {"sold 600 seconds ago", 0.03, clock_.iso_ago(600), sale},
      {"sale time in the future", 0.03, clock_.iso_ago(-10), {false, "sell_cooldown", 0.0}},
      {"unreadable sale time", 0.03, "later", sale},
  };
  for (const Case& c : cases) {
    // Cleared first, so that a case without a sale time does not inherit one.
    delete_state(kPair + ":last_sell_ts");
    if (c.last_sell) set_state(kPair + ":last_sell_ts", *c.last_sell);
    EXPECT_EQ(should_sell(kPair, at(102.0), Inventory{c.inv_qty, 3.0, 100.0, 1}), c.expected) << c.name;
  }
}

TEST_F(SellDecision, NoInventoryReadsNothing) {
  break_store();
  EXPECT_EQ(should_sell(kPair, at(100.0), Inventory{}), (Decision{false, "no_inventory", 0.0}));
  // The counterpart of the call above: with an open quantity the same store throws, which proves
  // that the first answer was reached without touching the database.
  EXPECT_THROW(should_sell(kPair, at(100.0), Inventory{1.0, 1.0, 1.0, 1}), StoreError);
}

TEST_F(SellDecision, LotColumnThatIsNotANumberIsAnError) {
  struct Case {
    std::string column, value;
  };
  const std::vector<Case> cases = {{"entry_price", "abc"}, {"qty", "lots"}, {"cost_usdt", ""}};
  for (const Case& c : cases) {
    // Writes a whole lot again, which undoes the column damaged by the previous case.
    store_lots({{1, 100.0, 0.03, 3.0}});
    {
      SqliteDb db = open_store();
      // The column name is joined into the text because SQL parameters can stand only for values,
      // not for names.
      db.run("UPDATE zarn_lots SET " + c.column + "=? WHERE id=1", c.value);
    }
    // At 200.0 the lot has doubled and is worth 6.0, so it would be sold if its columns were
    // readable.
    EXPECT_THROW(profitable_lot_to_sell(kPair, 200.0), StoreError) << c.column;
  }
}

TEST_F(SellDecision, UnreadableLotFailsOnlyWhenItsTurnComes) {
  struct Case {
    std::string name;
    std::vector<Lot> lots;
    bool fails;
    // Set only where the call succeeds; failing cases leave the loop body before it is read.
    std::optional<std::int64_t> chosen;
  };
  // Lot 2's quantity is made unreadable; lots are examined cheapest first.
  const std::vector<Case> cases = {
      {"qualifying lot before it is sold", {{1, 90.0, 0.05, 4.5}, {2, 95.0, 0.05, 4.75}}, false, 1},
      {"lot before it does not qualify", {{1, 99.9, 0.05, 4.995}, {2, 95.0, 0.05, 4.75}}, true, nullopt},
      {"it is the cheapest", {{1, 96.0, 0.05, 4.8}, {2, 95.0, 0.05, 4.75}}, true, nullopt},
  };
  for (const Case& c : cases) {
    store_lots(c.lots);
    {
      SqliteDb db = open_store();
      db.exec("UPDATE zarn_lots SET qty='lots' WHERE id=2");
    }
    if (c.fails) {
      EXPECT_THROW(profitable_lot_to_sell(kPair, 100.0), StoreError) << c.name;
      continue;
    }
    const optional<SellableLot> lot = profitable_lot_to_sell(kPair, 100.0);
    // A fatal check, because the next line reads through the optional.
    ASSERT_TRUE(lot.has_value()) << c.name;
    EXPECT_EQ(lot->id, *c.chosen) << c.name;
  }
}

TEST_F(SellDecision, SellableLotFigures) {
  store_lots({{1, 100.0, 0.03, 3.0}});
  const optional<SellableLot> lot = profitable_lot_to_sell(kPair, 101.25);
  ASSERT_TRUE(lot.has_value());
  // Value and profit are written as expressions, so they carry the same floating-point rounding as
  // a calculation from price, quantity and cost; rounded literals such as 3.0375 might differ in
  // the last bit.
  EXPECT_EQ(*lot, (SellableLot{1, 100.0, 0.03, 3.0, 0.03 * 101.25, 1.25, 0.03 * 101.25 - 3.0}));
  // A pair without lots gives an empty answer, not an error, and is not offered the other pair's
  // lot.
  EXPECT_EQ(profitable_lot_to_sell("SOL-USDT", 101.25), nullopt);
}

}  // namespace
}  // namespace zarner
