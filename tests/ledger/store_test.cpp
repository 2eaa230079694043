// The store's tables and state operations on a real database file.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/errors.h"
#include "ledger/store.h"
#include "store_fixture.h"

namespace zarner::test {
namespace {

using StateTable = StoreTest;

// Checks the key-value state operations and the creation of tables. A case applies its writes in
// order, then makes one read with a fallback and compares the answer. A missing key and a stored
// value, even an empty one, must stay distinct, and failures must surface as StoreError with the
// earlier data kept. The operations take their path from the settings, so a test redirects them by
// changing DB_PATH.
struct StateCase {
  const char* name;
  std::vector<std::pair<std::string, std::optional<std::string>>> writes;  // nullopt: delete
  std::string key;
  std::optional<std::string> fallback;
  std::optional<std::string> expected;
};

TEST_F(StateTable, ReadsBackWhatTheWritesLeft) {
  const std::vector<StateCase> cases = {
      {"never written, no default", {}, "BTC-USDT:last_buy_ts", std::nullopt, std::nullopt},
      {"never written, default", {}, "BTC-USDT:last_buy_ts", "dflt", "dflt"},
      {"empty text is a value", {{"k", ""}}, "k", "dflt", ""},
      {"second write replaces", {{"k", "1"}, {"k", "2"}}, "k", std::nullopt, "2"},
      {"deleted key is gone", {{"k", "1"}, {"k", std::nullopt}}, "k", "dflt", "dflt"},
      {"delete of a missing key", {{"k", std::nullopt}}, "k", std::nullopt, std::nullopt},
      {"keys are case-sensitive", {{"BTC-USDT:last_buy_ts", "x"}}, "btc-usdt:last_buy_ts",
       std::nullopt, std::nullopt},
      {"quotes stay data", {{"a'; DROP TABLE zarn_lots;--", "it's \"quoted\""}},
       "a'; DROP TABLE zarn_lots;--", std::nullopt, "it's \"quoted\""},
      {"value unchanged", {{"p", " 1.234e-05 "}}, "p", std::nullopt, " 1.234e-05 "},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The cases share one database, so the previous case's rows go first. The inner block ends
      // this connection before the store operations run.
      SqliteDb db(settings().DB_PATH);
      db.exec("DELETE FROM zarn_state");
    }
    for (const auto& [key, value] : c.writes) {
      // Asks whether a value is present, not whether it has text, so "" is written rather than
      // deleted.
      if (value) {
        set_state(key, *value);
      } else {
        delete_state(key);
      }
    }
    EXPECT_EQ(get_state(c.key, c.fallback), c.expected);
  }
  EXPECT_TRUE(lots().empty());  // the quoted key did not reach the SQL text
}

TEST_F(StateTable, TwoWritesOfOneKeyLeaveOneRow) {
  set_state("BTC-USDT:last_sell_ts", "a");
  set_state("BTC-USDT:last_sell_ts", "b");
  EXPECT_EQ(state_rows(), std::vector<std::string>{"BTC-USDT:last_sell_ts=b"});
}

TEST_F(StateTable, FailedWriteLeavesTheEarlierValue) {
  // The row must exist for the delete below to fail: SQLite triggers fire per affected row, so
  // deleting a missing key would set none off.
  set_state("k", "old");
  fail_writes_to("zarn_state");
  EXPECT_THROW(set_state("k", "new"), StoreError);
  EXPECT_THROW(delete_state("k"), StoreError);
  EXPECT_EQ(get_state("k"), "old");
}

// The name filter leaves out SQLite's own tables, and the sort gives a fixed order to compare.
std::vector<std::string> table_names(const std::string& path) {
  SqliteDb db(path);
  Statement q = db.prepare(
      "SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'zarn%' ORDER BY name");
  std::vector<std::string> names;
  while (q.step()) names.push_back(q.column_text(0));
  return names;
}

TEST_F(StoreTest, InitDbCreatesTheTablesAndKeepsRows) {
  EXPECT_EQ(table_names(settings().DB_PATH),
            (std::vector<std::string>{"zarn_lots", "zarn_state", "zarn_trades"}));
  insert_lot("BTC-USDT", 100.0, 1.0, 100.0);
  set_state("k", "v");
  // SetUp has already run init_db, so this is a second run on a filled store.
  init_db();
  EXPECT_EQ(lots().size(), 1u);
  EXPECT_EQ(get_state("k"), "v");
}

TEST_F(StoreTest, InitDbCreatesAMissingFileButNotItsFolder) {
  settings_->DB_PATH = dir_.file("fresh.db");
  init_db();
  EXPECT_EQ(table_names(settings().DB_PATH).size(), 3u);

  // Opening a database can create the file but not its folder, and init_db does not add one, so a
  // mistyped path ends in an error.
  settings_->DB_PATH = dir_.file("no-such-folder/zarner.db");
  EXPECT_THROW(init_db(), StoreError);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "no-such-folder"));
}

TEST_F(StoreTest, OperationsOnAMissingFolderFailWithTheStoreError) {
  settings_->DB_PATH = dir_.file("missing/zarner.db");
  // A read throws too instead of returning nullopt, so an unreachable store cannot pass for a key
  // that was never written.
  EXPECT_THROW(get_state("k"), StoreError);
  EXPECT_THROW(set_state("k", "v"), StoreError);
  EXPECT_THROW(delete_state("k"), StoreError);
}

TEST(PairKey, JoinsSymbolAndName) {
  EXPECT_EQ(pair_key("BTC-USDT", "last_buy_ts"), "BTC-USDT:last_buy_ts");
}

}  // namespace
}  // namespace zarner::test
