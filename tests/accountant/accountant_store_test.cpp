// The accountant's tables and key/value state on a real database file that
// also holds the ledger's tables.
#include <gtest/gtest.h>

#include <filesystem>

#include "accountant/accountant_store.h"
#include "common/clock.h"
#include "common/errors.h"
#include "common/sqlite_db.h"
#include "support/temp_dir.h"

namespace zarner::test {
namespace {

// Works on SQLite files in temporary folders: the store functions are called by path, and separate
// connections read back what they committed. init_accountant_db has to run before state is read,
// since a file without tables makes the read fail. These tests use no fixture, so the one that
// replaces the clock also restores it.
std::vector<std::string> accountant_tables(const std::string& path) {
  SqliteDb db(path);
  Statement q = db.prepare(
      "SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'accountant%' ORDER BY "
      "name");
  std::vector<std::string> names;
  while (q.step()) names.push_back(q.column_text(0));
  return names;
}

TEST(AccountantStore, InitCreatesTheFourTablesAndKeepsRows) {
  TempDir dir;
  const std::string path = dir.file("zarner.db");
  init_accountant_db(path);
  EXPECT_EQ(accountant_tables(path),
            (std::vector<std::string>{"accountant_executions", "accountant_snapshots",
                                      "accountant_state", "accountant_symbol_audits"}));
  _set_accountant_state(path, "starting_equity_usdt", "1000.0");
  // The INSERT names no columns, so it must give a value for each of the table's 15 columns in
  // order; an added column breaks it.
  SqliteDb(path).exec(
      "INSERT INTO accountant_executions VALUES('o1', 't', 'BTC-USDT', 'buy', 'filled', 1, 1, 1, "
      "1, 1, 0, 'BTC', 0, 'r', 'verified')");
  // The second call must leave existing tables alone; recreating them would lose the state and the
  // row just written.
  init_accountant_db(path);
  EXPECT_EQ(_get_accountant_state(path, "starting_equity_usdt"), "1000.0");
  SqliteDb db(path);
  Statement q = db.prepare("SELECT COUNT(*) FROM accountant_executions");
  q.step();
  EXPECT_EQ(q.column_int64(0), 1);
}

TEST(AccountantStore, StateReadsBackWhatWasWritten) {
  TempDir dir;
  const std::string path = dir.file("zarner.db");
  init_accountant_db(path);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> writes;
    std::string key;
    std::optional<std::string> expected;
  };
  // The cases share one database, which works because their keys differ. An absent key gives
  // nullopt, a stored empty text gives "". The key c'-- would close a string literal and start a
  // comment if it were pasted into the SQL.
  const std::vector<Case> cases = {
      {"never set", {}, "starting_equity_usdt", std::nullopt},
      {"empty text", {{"a", ""}}, "a", ""},
      {"second write wins", {{"b", "1"}, {"b", "2"}}, "b", "2"},
      {"quotes stay data", {{"c'--", "it's"}}, "c'--", "it's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [key, value] : c.writes) _set_accountant_state(path, key, value);
    EXPECT_EQ(_get_accountant_state(path, c.key), c.expected);
  }
  SqliteDb db(path);
  Statement q = db.prepare("SELECT COUNT(*) FROM accountant_state WHERE key='b'");
  q.step();
  // Two writes of b leave one row: the second replaced the first instead of being added beside it.
  EXPECT_EQ(q.column_int64(0), 1);
}

TEST(AccountantStore, MissingFolderIsAStoreError) {
  TempDir dir;
  // SQLite creates a missing database file but not a missing folder, so the open fails.
  const std::string path = dir.file("missing/zarner.db");
  EXPECT_THROW(init_accountant_db(path), StoreError);
  EXPECT_THROW(_get_accountant_state(path, "k"), StoreError);
  EXPECT_THROW(_set_accountant_state(path, "k", "v"), StoreError);
}

TEST(AccountantStore, StateOnAFileWithoutTablesIsAStoreError) {
  TempDir dir;
  // Here the file can be opened and the query fails on the missing table. That must stay distinct
  // from nullopt, the answer for a key not set.
  EXPECT_THROW(_get_accountant_state(dir.file("zarner.db"), "k"), StoreError);
}

TEST(AccountantStore, TimeTextIsTheIsoForm) {
  set_utc_clock_for_testing([] { return *parse_iso_micros("2026-01-02T03:04:05+00:00"); });
  EXPECT_EQ(_utc_now_iso(), "2026-01-02T03:04:05+00:00");
  // One microsecond is written with six decimals, while the whole second above has no fraction.
  set_utc_clock_for_testing([] { return *parse_iso_micros("2026-01-02T03:04:05.000001+00:00"); });
  EXPECT_EQ(_utc_now_iso(), "2026-01-02T03:04:05.000001+00:00");
  set_utc_clock_for_testing(nullptr);
}

}  // namespace
}  // namespace zarner::test
