// Run modes on real store files: the mode over (mode, target, completed
// sales, open lots), what counts as a completed sale, and that a store that
// cannot be read stops the loop's iteration instead of ending the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.h"
#include "ledger/store_fixture.h"
#include "app/run_modes.h"

namespace zarner::test {
namespace {

// Fills stores with trades and lots and checks the run mode, the permission to buy and the counts
// behind them. In limited mode the completed sales are held against the target: below it the mode
// is ZARNING, from the target on it is HARVESTING while lots are open and COMPLETE once none are.
// new_buys_allowed needs the sales alone, and continuous mode needs no store. Path, pairs, mode
// and target come from the shared settings, so a test sets them before the call.
class RunModes : public StoreTest {
 protected:
  // The override replaces the base version, which therefore has to be called explicitly to prepare
  // the store.
  void SetUp() override {
    StoreTest::SetUp();
    settings_->ZARN_COINS = {"BTC-USDT"};
  }
  // A new database file for one case of a table.
  void fresh_store(int n) {
    // The path must change first, because init_db takes no argument and works on the configured
    // file.
    settings_->DB_PATH = dir_.file("case" + std::to_string(n) + ".db");
    init_db();
  }
  // Writes rows directly, so side can hold any text. Price and quantity are constant because the
  // count doesn't depend on them.
  void add_trades(const std::string& symbol, const std::string& side, int count) {
    SqliteDb db(settings().DB_PATH);
    for (int i = 0; i < count; ++i) {
      db.run("INSERT INTO zarn_trades(symbol, side, price, qty, usdt_value, reason, timestamp_utc) "
             "VALUES(?, ?, 1.0, 1.0, 1.0, 'r', 't')",
             symbol, side);
    }
  }
};

struct ModeCase {
  const char* name;
  std::string mode;
  std::int64_t target;
  int sells;
  int open_lots;
  std::string expected;
  bool buys_allowed;
};

TEST_F(RunModes, ModeFollowsTargetSalesAndOpenLots) {
  // With a target of 10, nine sales give ZARNING whether lots are open or not, and the tenth ends
  // buying. The row with 12 sales shows that the target is a lower bound and not an exact match.
  const std::vector<ModeCase> cases = {
      {"continuous ignores the store", "continuous", 10, 12, 0, "CONTINUOUS", true},
      {"below target", "limited", 10, 9, 2, "ZARNING", true},
      {"below target, nothing open", "limited", 10, 9, 0, "ZARNING", true},
      {"target reached, lots open", "limited", 10, 10, 2, "HARVESTING", false},
      {"target reached, nothing open", "limited", 10, 10, 0, "COMPLETE", false},
      {"beyond target behaves as at target", "limited", 10, 12, 0, "COMPLETE", false},
      {"target 1, first sale", "limited", 1, 1, 1, "HARVESTING", false},
      {"fresh store", "limited", 1, 0, 0, "ZARNING", true},
  };
  int n = 0;
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Comes before the inserts, which write to the configured file; the rising number gives each
    // row an empty store of its own.
    fresh_store(++n);
    settings_->ZARNING_MODE = c.mode;
    settings_->ZARN_RUN_TARGET = c.target;
    add_trades("BTC-USDT", "SELL", c.sells);
    for (int i = 0; i < c.open_lots; ++i) insert_lot("BTC-USDT", 100.0, 0.1, 10.0);
    EXPECT_EQ(run_mode_state(), c.expected);
    EXPECT_EQ(new_buys_allowed(), c.buys_allowed);
  }
}

TEST_F(RunModes, CompletedRentsCountEverySaleOfEveryPairInAnyCase) {
  add_trades("BTC-USDT", "SELL", 2);
  add_trades("ETH-USDT", "SELL", 3);  // a pair that is not configured
  add_trades("BTC-USDT", "sell", 1);
  add_trades("BTC-USDT", "Sell", 1);
  // Case is ignored but the text must match as a whole: the leading blank in " SELL" and the
  // longer "SELLING" don't count. That leaves 2 + 3 + 1 + 1 = 7.
  for (const char* other : {"BUY", "RECONCILE", "DUST_RESET", " SELL", "SELLING"}) {
    add_trades("BTC-USDT", other, 2);
  }
  EXPECT_EQ(completed_rents_count(), 7);
}

TEST_F(RunModes, TradeTableShapesThatHoldNoSideCountZero) {
  struct Shape {
    const char* name;
    std::vector<std::string> statements;
    std::int64_t expected;
  };
  // The count looks for an action column first, then for side, and gives 0 when it finds neither.
  // In the third shape the second and third rows have a sale as their action, hence 2. The name is
  // compared with its case, although SQLite itself would accept Side for side.
  const std::vector<Shape> shapes = {
      {"no trade table", {"DROP TABLE zarn_trades"}, 0},
      {"neither action nor side",
       {"DROP TABLE zarn_trades", "CREATE TABLE zarn_trades (id INTEGER, kind TEXT)",
        "INSERT INTO zarn_trades VALUES(1, 'SELL')"},
       0},
      {"action counts and side is ignored",
       {"DROP TABLE zarn_trades", "CREATE TABLE zarn_trades (side TEXT, action TEXT)",
        "INSERT INTO zarn_trades VALUES('SELL', 'BUY')",
        "INSERT INTO zarn_trades VALUES('BUY', 'sell')",
        "INSERT INTO zarn_trades VALUES('SELL', 'SELL')"},
       2},
      {"a column named Side is not side",
       {"DROP TABLE zarn_trades", "CREATE TABLE zarn_trades (Side TEXT)",
        "INSERT INTO zarn_trades VALUES('SELL')"},
       0},
  };
  int n = 0;
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    fresh_store(++n);
    {
      // The inner block ends this connection before the count opens the file.
      SqliteDb db(settings().DB_PATH);
      for (const std::string& sql : s.statements) db.exec(sql);
    }
    EXPECT_EQ(completed_rents_count(), s.expected);
  }
}

// Two lots of BTC-USDT and one of ETH-USDT make 3. The closed lot, the pair that isn't configured
// and the lower-case symbol are left out, so symbols are compared with their case here. Without
// configured pairs the sum is 0, though the lots are still there.
TEST_F(RunModes, OpenLotsSumOverTheConfiguredPairsOnly) {
  settings_->ZARN_COINS = {"BTC-USDT", "ETH-USDT"};
  insert_lot("BTC-USDT", 100.0, 0.1, 10.0);
  insert_lot("BTC-USDT", 90.0, 0.1, 9.0);
  insert_lot("ETH-USDT", 50.0, 0.1, 5.0);
  insert_lot("ETH-USDT", 50.0, 0.0, 0.0, "CLOSED");
  insert_lot("SOL-USDT", 20.0, 1.0, 20.0);
  insert_lot("btc-usdt", 20.0, 1.0, 20.0);
  EXPECT_EQ(open_lot_count_all(), 3);
  settings_->ZARN_COINS = {};
  EXPECT_EQ(open_lot_count_all(), 0);
}

TEST_F(RunModes, ContinuousModeNeverTouchesTheStore) {
  settings_->ZARNING_MODE = "continuous";
  // The folder doesn't exist, so opening the store would raise StoreError, as the next test shows;
  // getting a mode proves that it wasn't opened.
  settings_->DB_PATH = dir_.file("missing-folder/zarner.db");
  EXPECT_EQ(run_mode_state(), "CONTINUOUS");
  EXPECT_TRUE(new_buys_allowed());
}

// An unreadable store must neither allow buys as if nothing was sold nor end
// the run while lots may still be open: the error reaches the main loop.
TEST_F(RunModes, UnreadableStoreRaisesInsteadOfGuessingAMode) {
  settings_->ZARNING_MODE = "limited";
  settings_->ZARN_RUN_TARGET = 10;

  settings_->DB_PATH = dir_.file("missing-folder/zarner.db");
  EXPECT_THROW(completed_rents_count(), StoreError);
  EXPECT_THROW(run_mode_state(), StoreError);
  EXPECT_THROW(new_buys_allowed(), StoreError);

  settings_->DB_PATH = dir_.file("not-a-db.db");
  // SQLite opens such a file without complaint and reports that it isn't a database only at the
  // first read, so this covers a later failure than the missing folder.
  write_file(settings().DB_PATH, std::string(4096, 'x'));
  EXPECT_THROW(run_mode_state(), StoreError);
}

TEST_F(RunModes, TargetReachedButLotsUnreadableIsNotComplete) {
  settings_->ZARNING_MODE = "limited";
  settings_->ZARN_RUN_TARGET = 10;
  add_trades("BTC-USDT", "SELL", 10);
  {
    // Only the lots become unreadable; the trades still give 10 of 10 sales. Were the failure
    // counted as no open lots, the mode would be COMPLETE.
    SqliteDb db(settings().DB_PATH);
    db.exec("ALTER TABLE zarn_lots RENAME TO zarn_lots_moved");
  }
  EXPECT_THROW(open_lot_count_all(), StoreError);
  EXPECT_THROW(run_mode_state(), StoreError);
  EXPECT_FALSE(new_buys_allowed());  // it counts sales only
}

}  // namespace
}  // namespace zarner::test
