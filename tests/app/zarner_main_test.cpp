// main in-process against the local exchange: a Ctrl-C that arrives before the
// main loop ends the start as a failure, never as a stop inside the loop; the
// live start's settlement and reconciliation come before the loop, in order.
#include "app/zarner_main.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/interrupt.h"
#include "common/sqlite_db.h"
#include "ledger/pending_order.h"
#include "ledger/store.h"
#include "support/local_exchange.h"
#include "support/temp_dir.h"

namespace zarner {
namespace {

// Runs zarner_main in this process with its settings pointed at a temp folder and a local
// exchange, then judges the run by the texts in its captured output and by their order. The
// working directory and the stdout capture belong to the whole process, so both are put back
// before the results are checked. The first test stops the start with a pending interrupt; the
// second lets a live start run to its end.
TEST(ZarnerMain, InterruptBeforeTheLoopLeavesMainAsAFailure) {
  test::TempDir dir;
  test::LocalExchange exchange;
  test::ScopedSettings scoped;
  scoped->ZARN_COINS = {"BTC-USDT"};
  scoped->DB_PATH = dir.file("zarner.db");
  scoped->TRADES_CSV = dir.file("trades.csv");
  scoped->BASE_URL = exchange.base_url();
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());

  // The request is made before main is called, so it is already pending at main's first look and
  // no thread or timing is needed.
  request_interrupt_for_testing();
  testing::internal::CaptureStdout();
  bool interrupted = false;
  try {
    // Interrupted is not a std::exception, so it has to be caught by its own type.
    zarner_main();
  } catch (const Interrupted&) {
    interrupted = true;
  }
  const std::string out = testing::internal::GetCapturedStdout();
  // The next test runs zarner_main in the same process and does not clear the flag itself.
  clear_interrupt_for_testing();
  std::filesystem::current_path(old_cwd);

  EXPECT_TRUE(interrupted) << out;
  EXPECT_EQ(out.find("Stopped by user."), std::string::npos) << out;
  EXPECT_EQ(out.find("] Storm lock="), std::string::npos) << "no scan may start: " << out;
  EXPECT_TRUE(exchange.requests().empty());
}

// The live start: no refusal; pending orders are settled before the
// reconciliation, which leaves a pair with an unsettled order alone. The
// client has no credentials here, so every private call fails.
TEST(ZarnerMain, LiveStartSettlesPendingOrdersBeforeTheReconciliation) {
  // Credentials from the developer's own environment would let private calls go out and change the
  // texts expected below.
  for (const char* key : {"OKX_API_KEY", "OKX_API_SECRET", "OKX_API_PASSPHRASE"}) unsetenv(key);
  for (const bool pending : {true, false}) {
    test::TempDir dir;
    test::LocalExchange exchange;
    test::ScopedSettings scoped;
    scoped->ZARN_COINS = {"BTC-USDT"};
    scoped->ZARN_DRY_RUN = false;
    scoped->ZARNING_MODE = "limited";
    // The one SELL row inserted below already meets this target, so main returns by itself with
    // 1/1.
    scoped->ZARN_RUN_TARGET = 1;
    scoped->DB_PATH = dir.file("zarner.db");
    scoped->TRADES_CSV = dir.file("trades.csv");
    scoped->BASE_URL = exchange.base_url();
    // The table must exist before the row is inserted.
    init_db();
    SqliteDb(scoped->DB_PATH)
        .exec("INSERT INTO zarn_trades(symbol, side, price, qty, usdt_value, reason, timestamp_utc) "
              "VALUES('BTC-USDT', 'SELL', 1, 1, 1, 'r', '2026-01-01T00:00:00+00:00')");
    if (pending) write_pending_order("BTC-USDT", PendingOrder{"zarnbuy7", "buy", "r", ""});
    const auto old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    testing::internal::CaptureStdout();
    const int status = zarner_main();
    const std::string out = testing::internal::GetCapturedStdout();
    std::filesystem::current_path(old_cwd);

    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[CONFIG MODE] LIVE\n"), std::string::npos) << out;
    // The leading newline ties the match to the start of a line.
    const auto settle = out.find(
        "\n[PENDING HELD] BTC-USDT order=zarnbuy7 could not be checked: Missing OKX API credentials; no new order "
        "for the pair until it is settled\n");
    const auto reconcile = out.find("\nReconciling local inventory with OKX...\n");
    // With a pending order the pair is skipped; without one the reconciliation is tried and fails
    // on the credentials.
    const auto pair_line = out.find(pending ? "\n[RECONCILE SKIP] BTC-USDT: a pending order is not settled yet; not "
                                              "reconciled at this start\n"
                                            : "\n[RECONCILE ERROR] BTC-USDT: Missing OKX API credentials\n");
    const auto complete = out.find("[RUN COMPLETE] 1/1 completed rents; no occupied rooms remain.\n");
    EXPECT_EQ(settle != std::string::npos, pending) << out;
    EXPECT_NE(reconcile, std::string::npos) << out;
    EXPECT_NE(pair_line, std::string::npos) << out;
    EXPECT_NE(complete, std::string::npos) << out;
    // Without a pending order settle is npos, the largest size_t, and the comparison would fail.
    if (pending) {
      EXPECT_LT(settle, reconcile) << out;
    }
    EXPECT_LT(reconcile, pair_line) << out;
    EXPECT_LT(pair_line, complete) << out;
    // A failed check must keep the order's record, and a start without one must not create it.
    EXPECT_EQ(has_pending_order("BTC-USDT"), pending);
  }
}

}  // namespace
}  // namespace zarner
