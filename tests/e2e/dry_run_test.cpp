// The built bot as a process against the local exchange in step mode: each scan
// moves the market one minute, so the scans are deterministic. Checks the
// console, the database, the trade ledger and the heartbeat.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <vector>

#include "support/bot_process.h"
#include "common/sqlite_db.h"
#include "step_market.h"
#include "support/local_exchange.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace zarner {
namespace {

namespace fs = std::filesystem;
using test::calm_btc;
using test::concat;
using test::count;
using test::Prices;
using test::repeat;
using test::step_scenario;
using test::with_oversold_history;

// Each test gets a fresh fixture, so it starts with its own temporary folder and no exchange. A
// test first calls start_exchange, then builds a process with bot(), runs it, and afterwards reads
// the database and files left under work().
class DryRun : public testing::Test {
 protected:
  // Has to run before bot(), which reads the URL through exchange_. A second call replaces the
  // exchange, so a loop that calls it per case starts the scripted market again from its first
  // step.
  void start_exchange(const std::string& scenario) { exchange_ = std::make_unique<test::LocalExchange>(scenario); }

  test::ProcessSpec bot(std::map<std::string, std::string> extra) {
    // Defaults for a fast run: one pair, no pause between scans, and zero minimum gaps between
    // trades, so prices alone decide when a trade happens.
    std::map<std::string, std::string> env = {
        {"OKX_BASE_URL", exchange_->base_url()},
        {"ZARN_COINS", "SOL-USDT"},
        {"ZARN_SCAN_SECONDS", "0"},
        {"ZARN_BUY_USDT", "5"},
        {"ZARN_MIN_SECONDS_BETWEEN_BUYS", "0"},
        {"ZARN_MIN_SECONDS_BETWEEN_SELLS", "0"},
        {"ZARN_BUY_SETTLEMENT_MINUTES", "0"},
    };
    // Assignment through operator[] lets a test's value replace a default: {"ZARN_SCAN_SECONDS",
    // "60"} overrides the "0" above. Keys without a default are added.
    for (auto& [k, v] : extra) env[k] = v;
    test::ProcessSpec spec = test::bot_process(home(), work(), env);
    spec.timeout_seconds = 90;
    return spec;
  }

  fs::path home() const { return dir_.path() / "home"; }
  fs::path work() const { return dir_.path() / "work"; }
  std::string db() const { return (work() / "data" / "zarner.db").string(); }

  // Opens its own connection per call and returns the first column of the first row. The check on
  // step() does not stop the test, so a query without rows is reported together with its SQL text.
  std::int64_t scalar(const std::string& sql) {
    SqliteDb conn(db());
    Statement st = conn.prepare(sql);
    EXPECT_TRUE(st.step()) << sql;
    return st.column_int64(0);
  }
  // A missing key gives nullopt, which differs from a stored empty text. EXPECT_FALSE(state(key))
  // therefore asserts that the row is gone, not that its value is blank.
  std::optional<std::string> state(const std::string& key) {
    SqliteDb conn(db());
    Statement st = conn.prepare("SELECT value FROM zarn_state WHERE key=?");
    st.bind_all(key);
    if (!st.step()) return std::nullopt;
    return st.column_text(0);
  }

  test::TempDir dir_;
  // Declared after dir_, so it is destroyed first, while the temporary folder still exists.
  std::unique_ptr<test::LocalExchange> exchange_;
};

TEST_F(DryRun, LimitedRunBuysTwoLayersSellsCheapestFirstAndCompletes) {
  const Prices sol = with_oversold_history(concat({
      repeat(98.0, 3),   // first layer on the oversold RSI
      repeat(96.4, 4),   // 1.6 % below the last buy: the guard starts, then confirms
      repeat(97.7, 4),   // the second (cheaper) lot gains 1.35 %: sold, re-anchor to 98
      repeat(99.3, 30),  // the first lot gains 1.33 %: sold, run complete
  }));
  start_exchange(step_scenario(sol, calm_btc(sol.size())));
  // The target of 2 lets the bot end by itself after the second sale, so run_process needs no
  // signal. The long tail of 99.3 leaves spare minutes for that sale.
  auto r = test::run_process(bot({{"ZARNING_MODE", "limited"}, {"ZARN_RUN_TARGET", "2"}}));

  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(count(r.out, "[DRY BUY] "), 2u) << r.out;
  EXPECT_EQ(count(r.out, "[DRY SELL] "), 2u) << r.out;
  // The settlement guard is seen twice: it first refuses the buy and notes 96.4 as the low, then a
  // later scan at the same price confirms it. Both lines must name the same low.
  EXPECT_NE(r.out.find("SKIP BUY SOL-USDT: settlement_confirmation:started low=96.40000000"), std::string::npos);
  EXPECT_NE(r.out.find("[ENTRY CONFIRMED] SOL-USDT: recent low stabilized at 96.40000000"), std::string::npos);
  EXPECT_NE(r.out.find("  RE-ANCHOR SOL-USDT: last_buy_price=98.0000000000 from lowest open room"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("[RUN COMPLETE] 2/2 completed rents; no occupied rooms remain."), std::string::npos);
  EXPECT_EQ(r.out.find("[ERROR]"), std::string::npos) << r.out;

  // The first sale took the cheaper, newer lot.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_lots WHERE status='CLOSED'"), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades WHERE side='BUY'"), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades WHERE side='SELL'"), 2);
  // The reason text carries the sold lot's id and entry price, and MIN(id) picks the earliest
  // sale. Had lot 1 (entry 98) been sold first, the count would be 0.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades WHERE side='SELL' AND reason LIKE "
                   "'sell_exact_layer:id=2:entry=96.4000:%:dry_run' AND id = (SELECT MIN(id) FROM zarn_trades "
                   "WHERE side='SELL')"),
            1);
  // The first sale re-anchored this price to 98, the entry of the lot still open. Once the second
  // sale leaves no open lot, the key must be gone.
  EXPECT_FALSE(state("SOL-USDT:last_buy_price"));
  EXPECT_TRUE(state("SOL-USDT:last_sell_ts"));
  EXPECT_FALSE(state("SOL-USDT:buy_guard_eligible"));
  // A dry sale books the lot's quantity: the pair's lot size is never asked for.
  EXPECT_TRUE(exchange_->requests("/api/v5/public/instruments").empty());
  // The join pairs every sale with every buy of equal quantity. $5 buys about 0.0510 at 98 and
  // 0.0519 at 96.4 before any fee, so the two lots differ and each sale can match one buy. A
  // quantity rounded to a lot step would match none and lower the count.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades s JOIN zarn_trades b ON s.side='SELL' AND b.side='BUY' "
                   "AND s.qty = b.qty"),
            2)
      << "each sale books a bought lot's whole quantity, in no lot steps";

  std::string ledger = test::read_file(work() / "logs" / "zarner_trades.csv");
  EXPECT_EQ(ledger.rfind("timestamp_utc,symbol,action,price,qty,usdt,layer_count,avg_cost,pnl_pct,pnl_usdt,reason\r\n", 0),
            0u)
      << ledger;
  // One header, two buys and two sales, each ended by CRLF, the last row included.
  EXPECT_EQ(count(ledger, "\r\n"), 5u);
  EXPECT_EQ(count(ledger, ",BUY,"), 2u);
  EXPECT_EQ(count(ledger, ",SELL,"), 2u);

  std::string heartbeat = test::read_file(work() / "zarner_heartbeat.txt");
  // regex_match covers the whole file, so it must hold exactly one timestamp line: a heartbeat
  // that was appended on each scan would fail. The fraction is optional, but has six digits when
  // present.
  EXPECT_TRUE(std::regex_match(heartbeat, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00\n)")))
      << heartbeat;
}

TEST_F(DryRun, StormLockSkipsBuysWhileASaleStillGoesThrough) {
  const Prices sol = with_oversold_history(concat({repeat(98.0, 4), repeat(99.5, 30)}));
  Prices btc = calm_btc(sol.size());
  // The fall lasts to the end of the series, so BTC does not recover before the sale. It must
  // begin after the first 98.0 prices have let the bot buy, because a lock in force by then would
  // leave nothing to sell.
  for (size_t i = 82; i < btc.size(); ++i) btc[i] = 48500.0;  // -3 % within five minutes
  start_exchange(step_scenario(sol, btc));
  // The lot bought at 98 gains 1.53 % at 99.5. With a target of 1, that one sale completes the run
  // even though the lock forbids new buys.
  auto r = test::run_process(bot({{"ZARNING_MODE", "limited"}, {"ZARN_RUN_TARGET", "1"}}));

  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[STORM LOCK] BTC 5m="), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("] Storm lock=ON"), std::string::npos);
  EXPECT_NE(r.out.find("  SKIP BUY SOL-USDT: storm_lock"), std::string::npos) << r.out;
  EXPECT_EQ(count(r.out, "[DRY BUY] "), 1u);
  EXPECT_EQ(count(r.out, "[DRY SELL] "), 1u);
  // The sale happened in a locked scan: the lock line precedes it and no buy followed.
  EXPECT_LT(r.out.find("[STORM LOCK]"), r.out.find("[DRY SELL]"));
  EXPECT_TRUE(state("storm_lock_until"));
  EXPECT_NE(r.out.find("[RUN COMPLETE] 1/1 completed rents; no occupied rooms remain."), std::string::npos);
}

TEST_F(DryRun, ExchangeFaultsEndOnlyThePairAndNothingIsBookedTwice) {
  const Prices sol = with_oversold_history(concat({repeat(98.0, 8), repeat(99.5, 40)}));
  start_exchange(step_scenario(sol, calm_btc(sol.size())));
  (*exchange_)->script_fault("/api/v5/market/ticker", {local_okx::FaultKind::html_500, 1});
  (*exchange_)->script_fault("/api/v5/market/candles", {local_okx::FaultKind::not_json, 1});
  // With the storm lock off there is no BTC check to use up a scripted ticker fault, so the faults
  // fall on SOL-USDT's own requests and show up as errors of that pair.
  test::ChildProcess child(bot({{"ZARNING_MODE", "limited"}, {"ZARN_RUN_TARGET", "1"},
                                {"ZARN_STORM_LOCK_ENABLED", "false"}, {"ZARN_MIN_SECONDS_BETWEEN_SELLS", "3"}}));
  // The third fault is set only after the buy is shown, so that the connection is cut while a lot
  // is open. The two earlier faults were set before the process started.
  ASSERT_TRUE(child.wait_for_output("[DRY BUY] ", 60)) << child.out();
  (*exchange_)->script_fault("/api/v5/market/ticker", {local_okx::FaultKind::close_connection, 1});
  auto r = child.wait(60);

  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // Three faults, each scripted once, give at least three error lines. The lower bound leaves room
  // for further failed scans.
  EXPECT_GE(count(r.out, "[ERROR] SOL-USDT: OKX "), 3u) << r.out;
  EXPECT_EQ(r.out.find("[MAIN ERROR]"), std::string::npos) << r.out;
  // One buy, one sale and one lot: the scans after a failed one went on from the stored state
  // without repeating a trade.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades WHERE side='BUY'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades WHERE side='SELL'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_lots"), 1);
  EXPECT_NE(r.out.find("[RUN COMPLETE] 1/1"), std::string::npos);
}

TEST_F(DryRun, CtrlCStopsInTheSleepAndInTheErrorPause) {
  const Prices sol = with_oversold_history(repeat(98.0, 10));
  start_exchange(step_scenario(sol, calm_btc(sol.size())));
  {
    // The scan pause is 60 seconds but the wait after the signal is 5, so a bot that slept to the
    // end of its pause before stopping would fail here.
    test::ChildProcess child(bot({{"ZARN_SCAN_SECONDS", "60"}}));
    ASSERT_TRUE(child.wait_for_output("[ACCOUNTANT] DRY RUN", 30)) << child.out();
    child.send_signal(SIGINT);
    auto r = child.wait(5);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\n\nStopped by user.\n"), std::string::npos) << r.out;
  }
  {
    // A folder where the heartbeat file belongs makes every scan fail outside the pair's guard.
    fs::remove_all(work() / "zarner_heartbeat.txt");
    // The inner folder keeps the blocking folder from being empty, so a plain remove or a rename
    // over it fails too. The remove_all before it clears a heartbeat file from the first run,
    // which would make create_directories fail.
    fs::create_directories(work() / "zarner_heartbeat.txt" / "x");
    // ZARN_SCAN_SECONDS stays "0" here, so the pause that the signal interrupts is the one after
    // an error, not the one between scans.
    test::ChildProcess child(bot({}));
    ASSERT_TRUE(child.wait_for_output("[MAIN ERROR] ", 30)) << child.out();
    child.send_signal(SIGINT);
    auto r = child.wait(5);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nStopped by user.\n"), std::string::npos) << r.out;
  }
}

TEST_F(DryRun, StartRefusesAnUnsafeBaseUrl) {
  start_exchange(step_scenario(with_oversold_history({98.0}), calm_btc(81)));
  // The needle must open the error output, and no text in never_shown may appear on either stream.
  struct Case {
    std::map<std::string, std::string> env;
    const char* needle;
    std::vector<std::string> never_shown;
  };
  // Puts a user name and password between the scheme and the host of the real local URL, so the
  // address would be reachable if the check let it through.
  const std::string with_user_info =
      "http://zuser:zpw9Q@" + exchange_->base_url().substr(std::string("http://").size());
  const std::string local = exchange_->base_url();
  // The last two cases share the URL and the expected message and differ in the dry-run switch, so
  // a live start must refuse in the same words without showing the credentials.
  const Case cases[] = {
      {{{"OKX_BASE_URL", "http://example.com"}}, "OKX_BASE_URL", {}},
      // Every request path is appended to the URL as it stands: nothing but
      // one trailing "/" may follow the host and port.
      {{{"OKX_BASE_URL", local + "/api"}}, "OKX_BASE_URL must not hold a path", {}},
      {{{"OKX_BASE_URL", local + "//"}}, "OKX_BASE_URL must not hold a path", {}},
      {{{"OKX_BASE_URL", local + "/?x=1"}}, "OKX_BASE_URL must not hold a query", {}},
      {{{"OKX_BASE_URL", local + "#top"}}, "OKX_BASE_URL must not hold a fragment", {}},
      {{{"OKX_BASE_URL", "http://127.0.0.1:"}}, "OKX_BASE_URL has an empty port after its colon", {}},
      {{{"OKX_BASE_URL", "http://127.0.0.1:99999"}}, "OKX_BASE_URL has a port that is no number from 1 to 65535", {}},
      {{{"OKX_BASE_URL", "https://:443"}}, "OKX_BASE_URL has no host", {}},
      {{{"OKX_BASE_URL", with_user_info}}, "OKX_BASE_URL must not hold a user name or password", {"zuser", "zpw9Q"}},
      {{{"OKX_BASE_URL", with_user_info}, {"ZARN_DRY_RUN", "false"}},
       "OKX_BASE_URL must not hold a user name or password",
       {"zuser", "zpw9Q"}},
  };
  // The cases share one work folder without cleaning it, so a database made by any of them would
  // also fail the later ones.
  for (const auto& c : cases) {
    auto r = test::run_process(bot(c.env));
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(r.err.rfind(c.needle, 0), 0u) << r.err;
    for (const auto& hidden : c.never_shown) {
      EXPECT_EQ((r.out + r.err).find(hidden), std::string::npos) << hidden << " shown in: " << r.out << r.err;
    }
    // Exactly one newline: the refusal is a single line, with no trace or second message after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out.find("[CONFIG MODE]") != std::string::npos, true);
    EXPECT_FALSE(fs::exists(db())) << "nothing is created before the checks pass";
  }
  EXPECT_TRUE(exchange_->requests().empty()) << "nothing is sent before the checks pass";
}

TEST_F(DryRun, ABaseUrlWithOneTrailingSlashSendsEveryRequestToTheApiPaths) {
  const Prices sol = with_oversold_history(repeat(98.0, 20));
  start_exchange(step_scenario(sol, calm_btc(sol.size())));
  // Joining this URL and a path that begins with "/" without care would request
  // "//api/v5/market/...", which the prefix check on each target below catches.
  test::ChildProcess child(bot({{"OKX_BASE_URL", exchange_->base_url() + "/"}, {"ZARN_SCAN_SECONDS", "60"}}));
  ASSERT_TRUE(child.wait_for_output("[ACCOUNTANT] DRY RUN", 30)) << child.out();
  child.send_signal(SIGTERM);
  const auto r = child.wait(10);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("[ERROR]"), std::string::npos) << r.out;
  // A failed BTC request is reported in these words rather than as a pair's "[ERROR]", so both
  // texts have to be absent.
  EXPECT_EQ(r.out.find("storm check failed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[DRY BUY] SOL-USDT"), std::string::npos) << r.out;
  const auto requests = exchange_->requests();
  ASSERT_GE(requests.size(), 4u) << "tickers and candles of BTC-USDT and SOL-USDT";
  for (const auto& request : requests) {
    EXPECT_EQ(request.target.rfind("/api/v5/market/", 0), 0u) << request.target;
    EXPECT_EQ(request.status, 200) << request.target;
  }
}

// lstat reports a symbolic link itself instead of its target. The mask drops the file type and
// keeps the permission, setuid, setgid and sticky bits. On failure the zeroed struct gives 0,
// which matches neither mode expected below.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(DryRun, TheTradeLedgersFolderIsMadeAtTheStartSoNoBookedTradeLosesItsLine) {
  struct Case {
    std::string trades_csv;           // ZARN_TRADES_CSV
    std::vector<fs::path> made;       // folders the start makes (mode 700)
    std::optional<fs::path> kept;     // a folder there already, with mode 755
  };
  const fs::path elsewhere = dir_.path() / "elsewhere";
  const Case cases[] = {
      {"books/trades.csv", {work() / "books"}, std::nullopt},
      {(elsewhere / "ledgers" / "2026" / "trades.csv").string(),
       {elsewhere, elsewhere / "ledgers", elsewhere / "ledgers" / "2026"},
       std::nullopt},
      {"kept/trades.csv", {}, work() / "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trades_csv);
    const Prices sol = with_oversold_history(repeat(98.0, 20));
    start_exchange(step_scenario(sol, calm_btc(sol.size())));
    // Without an earlier database no lot is open, so the first scan of each case buys and has a
    // ledger line to write.
    fs::remove_all(work());
    if (c.kept) {
      fs::create_directories(*c.kept);
      // Set explicitly because create_directories is subject to the umask. 755 differs from the
      // 700 of the folders the bot makes, so a bot that reset the mode would be noticed.
      fs::permissions(*c.kept, static_cast<fs::perms>(0755));
    }
    test::ChildProcess child(bot({{"ZARN_TRADES_CSV", c.trades_csv}, {"ZARN_SCAN_SECONDS", "60"}}));
    ASSERT_TRUE(child.wait_for_output("[ACCOUNTANT] DRY RUN", 30)) << child.out();
    child.send_signal(SIGTERM);
    const auto r = child.wait(10);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[DRY BUY] SOL-USDT"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[ERROR]"), std::string::npos) << r.out;
    // A relative ledger path is resolved against work(); one that begins with "/" is taken as it
    // stands.
    const fs::path ledger = c.trades_csv.front() == '/' ? fs::path(c.trades_csv) : work() / c.trades_csv;
    const std::string rows = test::read_file(ledger);
    EXPECT_EQ(rows.rfind("timestamp_utc,symbol,action,", 0), 0u) << rows;
    EXPECT_NE(rows.find(",SOL-USDT,BUY,"), std::string::npos) << rows;
    // The parents count too: for the nested path, all three folders from elsewhere down to 2026
    // must be private, not just the last.
    for (const fs::path& folder : c.made) EXPECT_EQ(mode_of(folder), 0700u) << folder;
    if (c.kept) {
      EXPECT_EQ(mode_of(*c.kept), 0755u) << "a folder that exists keeps its mode";
    }
    // This folder lies outside work(), so the cleanup at the top of the loop would not reach it.
    fs::remove_all(elsewhere);
  }
}

TEST_F(DryRun, ATradeLedgerFolderThatCannotBeMadeEndsTheStartWithOneLine) {
  start_exchange(step_scenario(with_oversold_history({98.0}), calm_btc(81)));
  fs::create_directories(work());
  // A regular file named books blocks the folder that "books/trades.csv" needs, which gives the
  // "Not a directory" expected below.
  test::write_file(work() / "books", "a file where the folder belongs");
  const auto r = test::run_process(bot({{"ZARN_TRADES_CSV", "books/trades.csv"}}));
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  // The folder is made once the run's locks are held, after the
  // configuration lines and before the banner.
  EXPECT_NE(r.out.find("[CONFIG MODE] DRY RUN\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Zarner Pellan"), std::string::npos) << r.out;
  // The whole error output is compared, so nothing may precede or follow the line. The folder is
  // shown as configured, relative, together with the setting to change.
  EXPECT_EQ(r.err, "cannot make the trade ledger's folder books (ZARN_TRADES_CSV): Not a directory\n");
  // The file in the way must survive unchanged: the bot may not delete or overwrite it to make
  // room.
  EXPECT_EQ(test::read_file(work() / "books"), "a file where the folder belongs");
  EXPECT_FALSE(fs::exists(db())) << "no store is made";
  EXPECT_TRUE(exchange_->requests().empty());
}

}  // namespace
}  // namespace zarner
