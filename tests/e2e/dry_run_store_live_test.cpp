// The built bot started live in a working folder whose store holds lots booked
// in dry run: the start is refused before it changes the store or asks the
// exchange; stores whose open lots were not booked in dry run start as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "live_bot.h"

namespace zarner {
namespace {

namespace fs = std::filesystem;
using test::calm_btc;
using test::Prices;
using test::repeat;
using test::with_oversold_history;

// The last line of a scan, in dry run and live.
constexpr const char* kDryScanEnd = "[ACCOUNTANT] DRY RUN";
constexpr const char* kLiveScanEnd = "NOTE: Existing 'rent total'";

class DryRunStoreLive : public test::LiveBot {
 protected:
  // SOL-USDT swinging around 100, where nothing is bought or sold.
  static Prices calm_sol() {
    Prices p;
    for (int k = 0; k < 130; ++k) p.push_back(100.0 + (k % 2) * 0.1);
    return p;
  }
  // The account holds real SOL beside its USDT, more than any test lot.
  void start_calm_exchange() {
    const Prices sol = calm_sol();
    start_exchange(test::step_scenario(sol, calm_btc(sol.size()), {{"USDT", "1000"}, {"SOL", "2"}}));
  }
  // A BUY row booked with a lot at the lot's own time and price.
  static std::string buy_row(const std::string& symbol, const std::string& reason) {
    return "INSERT INTO zarn_trades(symbol, side, price, qty, usdt_value, reason, timestamp_utc) VALUES('" + symbol +
           "', 'BUY', 100.0, 0.05, 5.0, '" + reason + "', '2026-01-01T00:00:00+00:00');";
  }
};

// The fault as a user meets it: a dry run buys a lot, then ZARN_DRY_RUN=false
// in the same folder would sell that lot out of the account's real SOL.
TEST_F(DryRunStoreLive, LiveStartAfterADryRunInTheSameFolderIsRefusedAndChangesNothing) {
  const Prices sol = with_oversold_history(repeat(98.0, 40));
  start_exchange(test::step_scenario(sol, calm_btc(sol.size())));
  const auto dry = run_until(bot({{"ZARN_DRY_RUN", "true"}, {"ZARN_SCAN_SECONDS", "60"}}), kDryScanEnd);
  ASSERT_EQ(dry.exit_code, 0) << dry.out << dry.err;
  ASSERT_EQ(scalar("SELECT COUNT(*) FROM zarn_lots l JOIN zarn_trades t ON t.timestamp_utc=l.created_at WHERE "
                   "l.status='OPEN' AND t.side='BUY' AND t.reason LIKE '%:dry_run'"),
            1)
      << dry.out;

  // Live, the price up 3 %: the dry-run lot would be sold at once.
  const Prices up = repeat(101.0, 130);
  start_exchange(test::step_scenario(up, calm_btc(up.size()), {{"USDT", "1000"}, {"SOL", "2"}}));
  const std::string store = test::read_file(db()), trades = ledger();
  const auto r = test::run_process(bot());

  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err,
            "Live start refused: the store data/zarner.db holds 1 open lot booked in dry run, whose coins were never "
            "bought; start live from a working folder of its own, or move data/ away.\n");
  EXPECT_NE(r.out.find("[CONFIG MODE] LIVE\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Zarner Pellan"), std::string::npos) << "refused before the banner: " << r.out;
  EXPECT_TRUE(exchange().requests().empty()) << "no request at all";
  EXPECT_TRUE(test::read_file(db()) == store) << "the store is unchanged";
  EXPECT_EQ(ledger(), trades);
  EXPECT_FALSE(fs::exists(work() / "velloran_accountant_latest.json"));
}

TEST_F(DryRunStoreLive, EveryOpenDryRunLotCountsWhereverTheStoreIs) {
  start_calm_exchange();
  prepare_store(open_lot(100.0, 0.05, 5.0) + buy_row("SOL-USDT", "first_layer:order=dryrun-a1:dry_run") +
                "INSERT INTO zarn_lots(symbol, entry_price, qty, cost_usdt, status, created_at) VALUES('ETH-USDT', "
                "100.0, 0.05, 5.0, 'OPEN', '2026-01-01T00:00:00+00:00');" +
                buy_row("ETH-USDT", "first_layer:order=dryrun-b2:dry_run"));
  fs::rename(db(), work() / "own.db");
  const std::string store = test::read_file(work() / "own.db");
  const auto r = test::run_process(bot({{"ZARN_DB_PATH", "own.db"}}));

  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err,
            "Live start refused: the store own.db holds 2 open lots booked in dry run, whose coins were never bought; "
            "start live from a working folder of its own, or move own.db away.\n");
  EXPECT_TRUE(exchange().requests().empty());
  EXPECT_TRUE(test::read_file(work() / "own.db") == store) << "the store is unchanged";
}

TEST_F(DryRunStoreLive, StoresWithoutAnOpenDryRunLotStartAsBefore) {
  const std::string sold_dry_run_lot =
      "INSERT INTO zarn_lots(symbol, entry_price, qty, cost_usdt, status, created_at) VALUES('SOL-USDT', 100.0, 0, 0, "
      "'CLOSED', '2026-01-01T00:00:00+00:00');" +
      buy_row("SOL-USDT", "first_layer:order=dryrun-a1:dry_run") +
      "INSERT INTO zarn_trades(symbol, side, price, qty, usdt_value, reason, timestamp_utc) VALUES('SOL-USDT', "
      "'SELL', 102.0, 0.05, 5.1, 'sell_exact_layer:id=1:dry_run', '2026-01-01T01:00:00+00:00');";
  struct Case {
    const char* name;
    std::string sql;
    bool dry_run;
  };
  const Case cases[] = {
      {"a live lot, started in dry run",
       open_lot(100.0, 0.05, 5.0) + buy_row("SOL-USDT", "first_layer:order=7001:verified_fill"), true},
      {"a live lot, started live", open_lot(100.0, 0.05, 5.0) + buy_row("SOL-USDT", "first_layer:order=7001:verified_fill"),
       false},
      {"a dry-run lot sold, started live", sold_dry_run_lot, false},
      {"a lot without its buy row, started live", open_lot(100.0, 0.05, 5.0), false},
  };
  for (const Case& c : cases) {
    start_calm_exchange();
    prepare_store(c.sql);
    const auto r = run_until(bot({{"ZARN_DRY_RUN", c.dry_run ? "true" : "false"}, {"ZARN_SCAN_SECONDS", "60"}}),
                             c.dry_run ? kDryScanEnd : kLiveScanEnd);
    EXPECT_EQ(r.exit_code, 0) << c.name << r.out << r.err;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.out.find("Reconciling local inventory with OKX...") != std::string::npos, !c.dry_run) << c.name;
    fs::remove_all(work());
  }
}

// A store from before the trade table: no evidence of a dry run, so the live
// start goes on and creates the missing tables as it always did.
TEST_F(DryRunStoreLive, AnOlderStoreWithoutTheTradeTableStartsLive) {
  start_calm_exchange();
  fs::create_directories(work() / "data");
  SqliteDb(db()).exec(
      "CREATE TABLE zarn_lots (id INTEGER PRIMARY KEY AUTOINCREMENT, symbol TEXT NOT NULL, entry_price REAL NOT "
      "NULL, qty REAL NOT NULL, cost_usdt REAL NOT NULL, status TEXT NOT NULL DEFAULT 'OPEN', created_at TEXT NOT "
      "NULL);" +
      open_lot(100.0, 0.05, 5.0));
  const auto r = run_until(bot({{"ZARN_SCAN_SECONDS", "60"}}), kLiveScanEnd);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades WHERE side='BUY'"), 0);
}

}  // namespace
}  // namespace zarner
