// The open inventory of a pair, read from lots stored in a real file.
#include <gtest/gtest.h>

#include "common/errors.h"
#include "ledger/inventory.h"
#include "store_fixture.h"

namespace zarner::test {
namespace {

// A lot without its entry price: the test stores 100.0 for all of them, which shows that the
// average comes from cost / qty, as in 130.0 / 0.002 = 65000.0.
struct Lot {
  std::string symbol;
  double qty;
  double cost;
  std::string status;
};

// expected lists quantity, cost, average and number of open lots, in that order.
struct InventoryCase {
  const char* name;
  std::vector<Lot> lots;
  std::string symbol;
  Inventory expected;
};

using OpenInventory = StoreTest;

// The comparisons are exact on purpose. Adding 0.1, 0.2 and 0.3 plainly gives 0.6000000000000001,
// so only a compensated sum passes. Lots of 0.5 and -0.5 still count as two with a cost of 6.0,
// but the average is 0.0 instead of a division by zero.
TEST_F(OpenInventory, SumsTheOpenLotsOfThePair) {
  const std::vector<InventoryCase> cases = {
      {"no lot at all", {}, "BTC-USDT", {0.0, 0.0, 0.0, 0}},
      {"only closed lots and other pairs",
       {{"BTC-USDT", 0.0, 0.0, "CLOSED"}, {"ETH-USDT", 1.0, 3000.0, "OPEN"}},
       "BTC-USDT",
       {0.0, 0.0, 0.0, 0}},
      {"one lot", {{"BTC-USDT", 0.002, 130.0, "OPEN"}}, "BTC-USDT", {0.002, 130.0, 65000.0, 1}},
      {"compensated sum",
       {{"BTC-USDT", 0.1, 1.0, "OPEN"}, {"BTC-USDT", 0.2, 2.0, "OPEN"}, {"BTC-USDT", 0.3, 3.0, "OPEN"}},
       "BTC-USDT",
       {0.6, 6.0, 10.0, 3}},
      {"quantities summing to zero give no average",
       {{"BTC-USDT", 0.5, 5.0, "OPEN"}, {"BTC-USDT", -0.5, 1.0, "OPEN"}},
       "BTC-USDT",
       {0.0, 6.0, 0.0, 2}},
      {"other letter case finds nothing", {{"BTC-USDT", 1.0, 1.0, "OPEN"}}, "btc-usdt",
       {0.0, 0.0, 0.0, 0}},
  };
  for (const InventoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      SqliteDb db(settings().DB_PATH);
      db.exec("DELETE FROM zarn_lots");
    }
    for (const Lot& lot : c.lots) insert_lot(lot.symbol, 100.0, lot.qty, lot.cost, lot.status);
    const Inventory inv = open_inventory(c.symbol);
    EXPECT_EQ(inv.qty, c.expected.qty);
    EXPECT_EQ(inv.cost, c.expected.cost);
    EXPECT_EQ(inv.avg, c.expected.avg);
    EXPECT_EQ(inv.layers, c.expected.layers);
  }
}

// The average is 100.0 before and after the update, so the quantity is the telling check: a second
// connection would still read 0.25.
TEST_F(OpenInventory, SameReadOnAConnectionTheCallerHolds) {
  insert_lot("BTC-USDT", 100.0, 0.25, 25.0);
  SqliteDb db(settings().DB_PATH);
  Transaction tx(db, Transaction::Kind::immediate);
  db.run("UPDATE zarn_lots SET qty=0.5, cost_usdt=50.0");
  const Inventory inv = open_inventory(db, "BTC-USDT");
  EXPECT_EQ(inv.qty, 0.5);  // sees the uncommitted change of its own transaction
  EXPECT_EQ(inv.avg, 100.0);
}

// The file never went through init_db. An error keeps the caller from taking a broken store for an
// empty position.
TEST_F(OpenInventory, MissingTableIsAStoreError) {
  settings_->DB_PATH = dir_.file("empty.db");
  EXPECT_THROW(open_inventory("BTC-USDT"), StoreError);
}

}  // namespace
}  // namespace zarner::test
