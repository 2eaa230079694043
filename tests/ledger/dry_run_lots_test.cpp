// Telling open lots booked in dry run on a real store: by the BUY row that the
// booking wrote with the lot, never by a guess, and without creating or
// changing a store that is missing or older.
#include "ledger/dry_run_lots.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/clock.h"
#include "common/sqlite_db.h"
#include "ledger/record_buy.h"
#include "ledger/record_sell.h"
#include "store_fixture.h"

namespace zarner::test {
namespace {

// A lot and its BUY row are matched by pair, time and price, so the fixture controls the clock and
// can also write rows that disagree on just one of these.
class DryRunLots : public StoreTest {
 protected:
  void SetUp() override {
    // The base runs first so that nothing it sets up replaces the clock installed next. That clock
    // moves on by 1,000,000 microseconds, one second, each time it is read.
    StoreTest::SetUp();
    // A second between bookings, as a real run has at least.
    set_utc_clock_for_testing([this] { return *parse_iso_micros(kFixedNow) + 1'000'000 * ++ticks_; });
  }

  // Books through the real record_buy, with the mode as the last part of the reason, which is
  // where a dry run is recognised. A price of 100 gives a cost of 5 for the fixed quantity 0.05.
  static void buy(const std::string& symbol, double price, const char* mode) {
    record_buy(symbol, price, 0.05, price * 0.05, std::string("first_layer:rsi=20.0:order=o1:") + mode);
  }

  // A lot and a BUY row written by hand, as an outside tool could leave them.
  static void lot_with_buy_row(const std::string& lot_time, const std::string& trade_symbol,
                               const std::string& trade_time, double trade_price, const std::string& reason) {
    // Goes around record_buy, which would write a matching pair. The lot is always SOL-USDT at
    // 100.0, and only its time and the trade row vary.
    SqliteDb db(settings().DB_PATH);
    db.run("INSERT INTO zarn_lots(symbol, entry_price, qty, cost_usdt, status, created_at) "
           "VALUES('SOL-USDT', 100.0, 0.05, 5.0, 'OPEN', ?)",
           lot_time);
    db.run("INSERT INTO zarn_trades(symbol, side, price, qty, usdt_value, reason, timestamp_utc) "
           "VALUES(?, 'BUY', ?, 0.05, 5.0, ?, ?)",
           trade_symbol, trade_price, reason, trade_time);
  }

  // Not reset between the cases of a test, so booking times keep rising.
  std::int64_t ticks_ = 0;
};

TEST_F(DryRunLots, CountsTheOpenLotsWhoseBuyRowWasBookedInDryRun) {
  const std::string t = "2026-01-01T00:00:00+00:00", other_t = "2026-01-01T00:00:01+00:00";
  struct Case {
    const char* name;
    std::function<void()> bookings;
    std::int64_t expected;
  };
  // The rows written by hand differ from a match in one point each: time, pair, price or reason.
  // The reason has to end in exactly ":dry_run", in small letters and with an underscore, but what
  // stands before it is free, so "manual:dry_run" counts.
  const Case cases[] = {
      {"one dry-run buy", [] { buy("SOL-USDT", 100.0, "dry_run"); }, 1},
      {"one live buy", [] { buy("SOL-USDT", 100.0, "verified_fill"); }, 0},
      {"dry-run buys of two pairs beside a live one",
       [] {
         buy("SOL-USDT", 100.0, "dry_run");
         buy("ETH-USDT", 3000.0, "dry_run");
         // Shares its pair with the first buy, so the pair alone cannot decide: two of the three
         // lots count.
         buy("SOL-USDT", 98.0, "verified_fill");
       },
       2},
      {"a dry-run lot sold",
       [] {
         buy("SOL-USDT", 100.0, "dry_run");
         record_sell("SOL-USDT", 102.0, 0.05, 5.1, "sell_exact_layer:id=1:dry_run");
       },
       0},
      {"a dry-run lot partly reduced stays one",
       [] {
         buy("SOL-USDT", 100.0, "dry_run");
         // Sells 0.02 of 0.05, so the lot stays open with the rest. The result counts lots, not
         // quantities, and remains 1.
         record_sell("SOL-USDT", 102.0, 0.02, 2.04, "sell_exact_layer:id=1:dry_run");
       },
       1},
      {"a lot without a buy row", [this] { insert_lot("SOL-USDT", 100.0, 0.05, 5.0); }, 0},
      {"a dry-run buy row of another time", [&] { lot_with_buy_row(t, "SOL-USDT", other_t, 100.0, "r:dry_run"); }, 0},
      {"a dry-run buy row of another pair", [&] { lot_with_buy_row(t, "ETH-USDT", t, 100.0, "r:dry_run"); }, 0},
      {"a dry-run buy row of another price", [&] { lot_with_buy_row(t, "SOL-USDT", t, 99.0, "r:dry_run"); }, 0},
      {"a reason in capitals", [&] { lot_with_buy_row(t, "SOL-USDT", t, 100.0, "r:DRY_RUN"); }, 0},
      {"a reason with a dash", [&] { lot_with_buy_row(t, "SOL-USDT", t, 100.0, "r:dry-run"); }, 0},
      {"a reason going on after it", [&] { lot_with_buy_row(t, "SOL-USDT", t, 100.0, "r:dry_run:x"); }, 0},
      {"a reason written by hand", [&] { lot_with_buy_row(t, "SOL-USDT", t, 100.0, "manual:dry_run"); }, 1},
  };
  for (const Case& c : cases) {
    // The cases share one store, so both tables are emptied first. A trade row left behind could
    // otherwise vouch for a later lot.
    SqliteDb(settings().DB_PATH).exec("DELETE FROM zarn_lots; DELETE FROM zarn_trades;");
    c.bookings();
    EXPECT_EQ(count_dry_run_open_lots(settings().DB_PATH), c.expected) << c.name;
  }
}

TEST_F(DryRunLots, AMissingOrOlderStoreHoldsNoneAndStaysAsItWas) {
  const std::string missing = dir_.file("none.db");
  EXPECT_EQ(count_dry_run_open_lots(missing), 0);
  EXPECT_FALSE(std::filesystem::exists(missing)) << "a missing store is not created";

  struct Case {
    const char* name;
    const char* sql;
  };
  // A file of zero bytes is a valid SQLite database without tables. The second store does hold an
  // open lot, but with no trade table nothing can show it was a dry run, so the answer is 0 and
  // not an error.
  const Case cases[] = {
      {"an empty file", ""},
      {"lots without a trade table",
       "CREATE TABLE zarn_lots (id INTEGER PRIMARY KEY AUTOINCREMENT, symbol TEXT NOT NULL, entry_price REAL NOT "
       "NULL, qty REAL NOT NULL, cost_usdt REAL NOT NULL, status TEXT NOT NULL DEFAULT 'OPEN', created_at TEXT NOT "
       "NULL); INSERT INTO zarn_lots(symbol, entry_price, qty, cost_usdt, created_at) VALUES('SOL-USDT', 100.0, "
       "0.05, 5.0, '2026-01-01T00:00:00+00:00');"},
  };
  for (const Case& c : cases) {
    const std::string path = dir_.file(std::string(c.name) + ".db");
    // Creates the file even for the case without SQL, which is then never opened as a database
    // before the count.
    write_file(path, "");
    if (*c.sql != '\0') SqliteDb(path).exec(c.sql);
    // Read after the temporary connection above is gone. Comparing the whole file catches any
    // table or column that the count might add to an older store.
    const std::string before = read_file(path);
    EXPECT_EQ(count_dry_run_open_lots(path), 0) << c.name;
    EXPECT_EQ(read_file(path), before) << c.name;
  }
}

}  // namespace
}  // namespace zarner::test
