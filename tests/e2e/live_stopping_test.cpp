// Ctrl-C while a signed request waits out a rate limit's back-off: the wait
// ends at once. In a scan the bot stops as the user asked ("Stopped by user.",
// status 0); in the start's reconciliation the start fails (status 1). Either
// way no guard takes the stop for an error and nothing is sent again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "live_bot.h"

namespace zarner {
namespace {

using LiveStopping = test::LiveBot;

TEST_F(LiveStopping, CtrlCInARateLimitBackOffStopsAtOnce) {
  struct Case {
    const char* name;
    const char* reconcile;
    int exit_code;
    std::string out_end;
    std::string err;
  };
  const std::string retry_line = "[OKX RATE LIMIT] /api/v5/account/balance retry 1/5 in 16.0s\n";
  const Case cases[] = {
      {"in a scan's snapshot", "false", 0, retry_line + "\nStopped by user.\n", ""},
      {"in the start's reconciliation", "true", 1, "\nReconciling local inventory with OKX...\n" + retry_line,
       "Interrupted by user before the main loop.\n"},
  };
  for (const Case& c : cases) {
    test::Prices sol;
    for (int k = 0; k < 130; ++k) sol.push_back(100.0 + (k % 2) * 0.1);
    start_exchange(test::step_scenario(sol, test::calm_btc(sol.size())));
    exchange()->script_fault("GET /api/v5/account/balance", {local_okx::FaultKind::http_429, 6});
    test::ChildProcess child(bot({{"ZARN_RECONCILE_ON_START", c.reconcile}, {"ZARN_OKX_RETRY_BASE_SECONDS", "16"}}));
    ASSERT_TRUE(child.wait_for_output(retry_line, 30)) << c.name << child.out();
    const auto sent = std::chrono::steady_clock::now();
    child.send_signal(SIGINT);
    const auto r = child.wait(10);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();

    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << r.out << r.err;
    EXPECT_LT(took, 5.0) << c.name << ": the 16-second wait must not be waited out";
    EXPECT_TRUE(r.out.ends_with(c.out_end)) << c.name << r.out;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << c.name << r.out;
    EXPECT_EQ(exchange().requests("/api/v5/account/balance").size(), 1u) << c.name;
    std::filesystem::remove_all(work());
  }
}

}  // namespace
}  // namespace zarner
