// The accountant in live scans of the built bot: a snapshot that fails for
// want of balances or of its report's folder is shown and retried at the next
// scan while the scans go on; the snapshot that succeeds writes its files.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "live_bot.h"

namespace zarner {
namespace {

using LiveAccountant = test::LiveBot;

TEST_F(LiveAccountant, FailedSnapshotsAreShownAndRetriedWhileTheScansGoOn) {
  test::Prices sol;
  for (int k = 0; k < 200; ++k) sol.push_back(100.0 + (k % 2) * 0.1);  // nothing to trade
  start_exchange(test::step_scenario(sol, test::calm_btc(sol.size())));
  // The first balance request is the first snapshot's: the start does not reconcile.
  exchange()->script_fault("GET /api/v5/account/balance", {local_okx::FaultKind::unavailable_503, 1});
  test::ChildProcess child(
      bot({{"ZARN_RECONCILE_ON_START", "false"}}, {{"ZARN_ACCOUNTANT_REPORT_JSON", "reports/latest.json"}}));
  ASSERT_TRUE(child.wait_for_output("[ACCOUNTANT ERROR] cannot", 30)) << child.out();
  std::filesystem::create_directories(work() / "reports");
  ASSERT_TRUE(child.wait_for_output("NOTE: Existing 'rent total'", 30)) << child.out();
  child.send_signal(SIGTERM);
  const auto r = child.wait(10);

  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string no_balance =
      "[ACCOUNTANT ERROR] OKX private API error: {'code': '50001', 'data': [], 'msg': 'Service temporarily "
      "unavailable. Please try again later.'}\n";
  const std::string no_folder =
      "[ACCOUNTANT ERROR] cannot write accountant report reports/latest.json: No such file or directory\n";
  const std::string scoreboard = "VELLORAN ACCOUNTANT — EXCHANGE-BACKED SCOREBOARD\n";
  EXPECT_EQ(test::count(r.out, no_balance), 1u) << r.out;
  const size_t folder_errors = test::count(r.out, no_folder);
  EXPECT_GE(folder_errors, 1u) << r.out;
  EXPECT_EQ(test::count(r.out, scoreboard), 1u) << r.out;
  EXPECT_LT(r.out.find(no_balance), r.out.find(no_folder));
  EXPECT_LT(r.out.find(no_folder), r.out.find(scoreboard));
  // Each failure ends only the accountant's step: the scan writes its
  // heartbeat and the next scan begins.
  EXPECT_NE(r.out.find(no_balance + "\n["), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(no_folder + "\n["), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(work() / "zarner_heartbeat.txt"));
  // The balances failed before anything was stored; a report that could not
  // be written came after its rows were committed, and with no CSV row.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM accountant_snapshots"), static_cast<std::int64_t>(folder_errors) + 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM accountant_symbol_audits"), static_cast<std::int64_t>(folder_errors) + 1);
  const std::string report = test::read_file(work() / "reports" / "latest.json");
  EXPECT_EQ(report.rfind("{\r\n  \"accounting_confidence\": \"HIGH\",\r\n", 0), 0u) << report;
  EXPECT_TRUE(report.ends_with("\r\n}")) << report;
  const std::string snapshots = test::read_file(work() / "velloran_equity_snapshots.csv");
  EXPECT_EQ(test::count(snapshots, "\r\n"), 2u) << snapshots;
}

// The audit reads one sure total of the pair's coin: an answer that lists the
// coin twice, or shows only its free amount, fails the snapshot (nothing is
// stored or written) instead of auditing a figure the exchange did not give.
TEST_F(LiveAccountant, AnAuditWithoutOneSureTotalStoresNoSnapshot) {
  struct Case {
    const char* name;
    nlohmann::ordered_json details;
    std::string error;
  };
  const Case cases[] = {
      {"SOL twice",
       {{"SOL", {{"ccy", "SOL"}, {"cashBal", "0"}}}, {"SOL2", {{"ccy", "SOL"}, {"cashBal", "0.5"}}}},
       "[ACCOUNTANT ERROR] OKX balance answer lists SOL more than once\n"},
      {"only a free amount", {{"SOL", {{"ccy", "SOL"}, {"availBal", "0.1"}}}},
       "[ACCOUNTANT ERROR] OKX balance of SOL has no readable cashBal or eq: {'ccy': 'SOL', 'availBal': '0.1'}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Prices sol;
    for (int k = 0; k < 200; ++k) sol.push_back(100.0 + (k % 2) * 0.1);  // nothing to trade
    start_exchange(test::step_scenario(sol, test::calm_btc(sol.size()), {{"USDT", "1000"}, {"SOL", "0.5"}}));
    local_okx::BalanceOverrides overrides;
    overrides.details = c.details;
    exchange()->set_balance_overrides(overrides);
    const auto r = run_until(bot({{"ZARN_RECONCILE_ON_START", "false"}}), c.error, 2);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find("VELLORAN ACCOUNTANT"), std::string::npos) << r.out;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM accountant_snapshots"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM accountant_symbol_audits"), 0);
    EXPECT_FALSE(std::filesystem::exists(work() / "velloran_equity_snapshots.csv"));
    std::filesystem::remove_all(work());
  }
}

}  // namespace
}  // namespace zarner
