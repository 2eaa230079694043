// The scan's market line, its pnl, the heartbeat file, and the accountant's
// step of a live scan.
#include "app/scan_cycle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "accountant/accountant_settings.h"
#include "accountant/accountant_store.h"
#include "common/errors.h"
#include "common/sqlite_db.h"
#include "exchange/okx_client.h"
#include "ledger/store.h"
#include "support/temp_dir.h"

namespace zarner {
namespace {

// Pins the text of market_line, the percentage from pnl_pct and the heartbeat file by direct
// calls, then runs whole scans through run_once. Those scans use a client that refuses market data
// but answers balance requests, so the pair always fails and only the accountant's step has
// something to do. They are judged by the printed text, the stored snapshots, the balance calls
// counted and the heartbeat file. The working folder, the settings and the time of the last
// snapshot belong to the whole process, so what a test changes is put back for the next one.
TEST(MarketLine, Golden) {
  struct Case {
    std::string symbol;
    Indicators ind;
    Inventory inv;
    // Printed as passed in, not worked out from the price and the average beside it.
    double pnl;
    const char* line;
  };
  // The symbol is padded to 12 characters but never cut, so the 15 of LONGSYMBOL-USDT push the
  // rest along. An indicator without a value shows n/a, while 0.0 is shown as a number. The amount
  // 1.005 prints as $1.00 because the nearest double lies just below it.
  const Case cases[] = {
      {"BTC-USDT", {65000.5, -0.12, std::nullopt, 48.3, {}, {}, {}}, {0.0001, 6.0, 65800.25, 2}, -1.2158,
       "BTC-USDT     price=65000.50000000 5m=-0.12 15m=n/a rsi=48.3 layers=2 inv=$6.00 avg=65800.25000000 pnl=-1.22%"},
      {"SOL-USDT", {0.5, 0.0, 0.00001, std::nullopt, {}, {}, {}}, {0, 0, 0, 0}, 0.0,
       "SOL-USDT     price=0.50000000 5m=0.0 15m=1e-05 rsi=n/a layers=0 inv=$0.00 avg=0.00000000 pnl=0.00%"},
      {"LONGSYMBOL-USDT", {1.0, {}, {}, {}, {}, {}, {}}, {1, 1, 1, 1}, 0.0,
       "LONGSYMBOL-USDT price=1.00000000 5m=n/a 15m=n/a rsi=n/a layers=1 inv=$1.00 avg=1.00000000 pnl=0.00%"},
      {"ABCD-USDT", {2.0, {}, {}, 100.0, {}, {}, {}}, {1, 1.005, 1.005, 1}, 99.0,
       "ABCD-USDT    price=2.00000000 5m=n/a 15m=n/a rsi=100.0 layers=1 inv=$1.00 avg=1.00500000 pnl=99.00%"},
  };
  for (const auto& c : cases) EXPECT_EQ(market_line(c.symbol, c.ind, c.inv, c.pnl), c.line);
}

TEST(MarketLine, PnlAgainstTheAverageCost) {
  // 101 against an average of 100 is (101 / 100 - 1) * 100 = 1, compared with a tolerance for
  // rounding.
  EXPECT_DOUBLE_EQ(pnl_pct(101.0, Inventory{1, 100, 100, 1}), 1.0);
  EXPECT_EQ(pnl_pct(101.0, Inventory{0, 0, 0, 0}), 0.0);
  // A negative cost gives 0.0 like a zero one; the plain formula would give -2120%.
  EXPECT_EQ(pnl_pct(101.0, Inventory{1, -5, -5, 1}), 0.0);
}

TEST(Heartbeat, ReplacesTheFileWithOneTimeLine) {
  test::TempDir dir;
  auto old = std::filesystem::current_path();
  // kHeartbeatFile is a relative name, so the working folder decides where it lands.
  std::filesystem::current_path(dir.path());
  // Longer than the new line, so a write over it without cutting the file would leave a tail,
  // which the full match below refuses.
  test::write_file(kHeartbeatFile, "old content that is longer than a time line\n");
  write_heartbeat();
  std::string text = test::read_file(kHeartbeatFile);
  // The fraction is either all six digits or absent.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00\n)"))) << text;
  // Nothing is left beside it: the temporary file was renamed over it.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), kHeartbeatFile);
  }
  std::filesystem::current_path(old);
}

// A client whose market data always fails (so the pair's work fails and the
// scan hands the accountant no rows) and whose balances come from the test.
class BalancesOnlyClient : public OKXClient {
 public:
  bool fail_balances = false;
  // Counts refused requests too, as balance() raises it before throwing.
  int balance_calls = 0;

  double last_price(const std::string&) override { throw ExchangeError("OKX public API error: ticker down"); }
  std::vector<CandleRow> candles(const std::string&, const std::string&, std::int64_t) override {
    throw ExchangeError("OKX public API error: candles down");
  }
  double total_equity_usdt(bool) override { return balance("equity", 150.0); }
  double available_balance(const std::string&, bool) override { return balance("free", 100.0); }
  double total_balance(const std::string&, bool) override { return balance("total", 0.5); }

 private:
  // Single way through for all three balance methods, so one switch fails them together and one
  // counter sees them all. The first argument only labels the call.
  double balance(const char*, double value) {
    ++balance_calls;
    if (fail_balances) throw OkxApiError("OKX private API error: balance refused", "50001");
    return value;
  }
};

class LiveScanAccountant : public testing::Test {
 protected:
  // The accountant's settings are copied here, before the body changes them, so that the
  // destructor can restore them.
  LiveScanAccountant() : saved_accountant_(accountant_settings()), old_cwd_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
    // The paths must be set before init_db and init_accountant_db below, which would otherwise
    // work on whatever store the settings named before.
    settings_->DB_PATH = dir_.file("zarner.db");
    settings_->TRADES_CSV = dir_.file("trades.csv");
    settings_->ZARN_COINS = {"BTC-USDT"};
    // A dry run skips the accountant's step altogether.
    settings_->ZARN_DRY_RUN = false;
    settings_->STORM_LOCK_ENABLED = false;
    mutable_accountant_settings().ACCOUNTANT_REPORT_JSON = dir_.file("report.json");
    mutable_accountant_settings().ACCOUNTANT_SNAPSHOTS_CSV = dir_.file("snapshots.csv");
    // 0.0 stands for no snapshot yet, which makes the first live scan due whatever the interval.
    _last_snapshot_monotonic() = 0.0;
    init_db();
    init_accountant_db(settings_->DB_PATH);
  }
  ~LiveScanAccountant() override {
    // Leaves the test folder before dir_ is destroyed, as members go only after this body has run.
    std::filesystem::current_path(old_cwd_);
    mutable_accountant_settings() = saved_accountant_;
    _last_snapshot_monotonic() = 0.0;
  }

  std::string scan() {
    testing::internal::CaptureStdout();
    run_once(client_);
    return testing::internal::GetCapturedStdout();
  }
  // Counts over a connection of its own, so only committed rows are seen. The table is there even
  // with no snapshot taken, since the constructor creates it.
  std::int64_t snapshots() {
    SqliteDb db(settings_->DB_PATH);
    Statement q = db.prepare("SELECT COUNT(*) FROM accountant_snapshots");
    q.step();
    return q.column_int64(0);
  }

  test::TempDir dir_;
  test::ScopedSettings settings_;
  AccountantSettings saved_accountant_;
  std::filesystem::path old_cwd_;
  BalancesOnlyClient client_;
};

// The pair's work failed, so the accountant gets no rows and the coin the
// exchange holds is a mismatch; the scoreboard follows the scan summary.
TEST_F(LiveScanAccountant, TakesTheSnapshotAfterTheSummary) {
  const std::string out = scan();
  const std::size_t error = out.find("[ERROR] BTC-USDT: ");
  const std::size_t summary = out.find("ZARN SUMMARY");
  const std::size_t scoreboard = out.find("VELLORAN ACCOUNTANT");
  ASSERT_NE(error, std::string::npos) << out;
  ASSERT_NE(summary, std::string::npos) << out;
  // These three must stop the test: npos is the largest size_t, so a missing scoreboard would pass
  // the order check below.
  ASSERT_NE(scoreboard, std::string::npos) << out;
  EXPECT_LT(error, summary);
  EXPECT_LT(summary, scoreboard);
  // The client reports 0.5 for any coin and the local side is empty, so the difference, OKX minus
  // local, is +0.5.
  EXPECT_NE(out.find("\n  ACCOUNTING MISMATCH BTC-USDT: OKX=0.5000000000 local=0.0000000000 difference=+0.5000000000\n"),
            std::string::npos)
      << out;
  // The open bracket text covers both the error line and the dry-run line.
  EXPECT_EQ(out.find("[ACCOUNTANT"), std::string::npos) << out;
  EXPECT_EQ(snapshots(), 1);
  EXPECT_TRUE(std::filesystem::exists(kHeartbeatFile));

  // Not due again within the interval: the next scan asks for no balance.
  const int calls = client_.balance_calls;
  EXPECT_EQ(scan().find("VELLORAN ACCOUNTANT"), std::string::npos);
  EXPECT_EQ(client_.balance_calls, calls);
}

TEST_F(LiveScanAccountant, FailedSnapshotIsShownAndTheScanGoesOn) {
  struct Case {
    const char* name;
    bool fail_balances;
    std::string report_path;
    std::string line;
  };
  // The first case fails while asking for balances, the second only when the report is written.
  const Case cases[] = {
      {"balance request fails", true, dir_.file("report.json"),
       "[ACCOUNTANT ERROR] OKX private API error: balance refused\n"},
      {"report folder missing", false, dir_.file("missing/report.json"),
       "[ACCOUNTANT ERROR] cannot write accountant report " + dir_.file("missing/report.json") +
           ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed so that finding it afterwards proves this scan wrote it, after the accountant had
    // failed.
    std::filesystem::remove(kHeartbeatFile);
    client_.fail_balances = c.fail_balances;
    mutable_accountant_settings().ACCOUNTANT_REPORT_JSON = c.report_path;
    const std::string out = scan();
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_EQ(out.find("VELLORAN ACCOUNTANT"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(kHeartbeatFile));
    // A failed snapshot leaves the time unset, so the next scan tries again at once; the second
    // case needs this to be due at all.
    EXPECT_EQ(_last_snapshot_monotonic(), 0.0);
  }
}

TEST_F(LiveScanAccountant, DryRunNeverAsksTheAccountant) {
  settings_->ZARN_DRY_RUN = true;
  const std::string out = scan();
  EXPECT_NE(out.find("[ACCOUNTANT] DRY RUN: private account snapshot skipped (no private OKX access required).\n"),
            std::string::npos)
      << out;
  // The printed line promises no private access; the counter confirms it.
  EXPECT_EQ(client_.balance_calls, 0);
  EXPECT_EQ(snapshots(), 0);
}

}  // namespace
}  // namespace zarner
