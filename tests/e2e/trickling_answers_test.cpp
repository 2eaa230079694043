// A server that sends its headers and then one byte every 5 seconds, never
// long enough apart for the stall limit, through the built bot against the
// local exchange: on a public call the request ends at the 60-second deadline
// as a transport failure of that scan; inside a live order's fill wait the
// order query is retried and the fill booked once. Either way the bot goes on
// scanning and the scan after it is normal.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "bot_fixture.h"
#include "live_bot.h"
#include "step_market.h"

namespace zarner {
namespace {

using local_okx::Fault;
using local_okx::FaultKind;
using Clock = std::chrono::steady_clock;

// A byte every 5 s: a ticker or an order record would take half an hour.
const Fault kTrickle{FaultKind::trickle, 1, 5000};
constexpr double kDeadlineSeconds = 60.0;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using TrickleOnAPublicCall = test::BotFixture;

TEST_F(TrickleOnAPublicCall, TheTickerEndsAtTheDeadlineAndTheNextScanIsNormal) {
  const std::string pair_line = "ETH-USDT     price=";
  // Without the storm lock's BTC check the pair's is the scan's one ticker request.
  test::ProcessSpec spec = bot({{"ZARN_SCAN_SECONDS", "1"}, {"ZARN_STORM_LOCK_ENABLED", "false"}});
  spec.timeout_seconds = 180;
  test::ChildProcess child(spec);
  ASSERT_TRUE(child.wait_for_output(pair_line, 30)) << child.out() << child.err();

  const std::string beat_before = test::read_file(work() / "zarner_heartbeat.txt");
  exchange_->script_fault("GET /api/v5/market/ticker", kTrickle);
  const auto scripted = Clock::now();
  const std::string error_line = "[ERROR] ETH-USDT: OKX transport error: no complete answer within 60 seconds (GET " +
                                 exchange_.base_url() + "/api/v5/market/ticker)\n";
  ASSERT_TRUE(child.wait_for_output(error_line, kDeadlineSeconds + 30)) << child.out() << child.err();
  const double took = seconds_since(scripted);
  const std::size_t error_at = child.out().find(error_line);
  ASSERT_TRUE(child.wait_for_count(pair_line, test::count(child.out(), pair_line) + 1, 30)) << child.out();
  child.send_signal(SIGTERM);
  const test::ProcessResult r = child.wait(10);

  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_GE(took, kDeadlineSeconds - 1) << "the trickle never stalls: only the deadline ends it";
  EXPECT_LT(took, kDeadlineSeconds + 10) << "the deadline holds";
  // The failed scan ended with its summary and heartbeat; the next read its ticker.
  EXPECT_NE(r.out.find("ZARN SUMMARY", error_at), std::string::npos) << r.out;
  EXPECT_NE(test::read_file(work() / "zarner_heartbeat.txt"), beat_before) << "the heartbeat goes on";
  EXPECT_EQ(r.out.find("[ERROR]", error_at + error_line.size()), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[MAIN ERROR]"), std::string::npos) << r.out;
  int trickled = 0;
  for (const auto& request : exchange_.requests("/api/v5/market/ticker")) trickled += request.fault == "trickle";
  EXPECT_EQ(trickled, 1) << "a public call is not retried";
}

using TrickleInTheFillWait = test::LiveBot;

TEST_F(TrickleInTheFillWait, TheOrderQueryIsRetriedAfterTheDeadlineAndTheFillBookedOnce) {
  const test::Prices sol = test::with_oversold_history(test::repeat(98.0, 40));
  start_exchange(test::step_scenario(sol, test::calm_btc(sol.size())));
  exchange()->script_fault("GET /api/v5/trade/order", kTrickle);
  const std::string pair_line = "SOL-USDT     price=";
  test::ProcessSpec spec = bot({{"ZARN_SCAN_SECONDS", "1"}});
  spec.timeout_seconds = 180;
  const auto started = Clock::now();
  test::ChildProcess child(spec);
  ASSERT_TRUE(child.wait_for_output("[VERIFIED BUY] SOL-USDT", kDeadlineSeconds + 40)) << child.out() << child.err();
  const double took = seconds_since(started);
  ASSERT_TRUE(child.wait_for_count(pair_line, test::count(child.out(), pair_line) + 1, 30)) << child.out();
  child.send_signal(SIGTERM);
  const test::ProcessResult r = child.wait(10);

  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_GE(took, kDeadlineSeconds - 1);
  EXPECT_LT(took, kDeadlineSeconds + 20);
  expect_in_order(r.out, {"[LIVE BUY SUBMITTED] SOL-USDT", "[OKX RATE LIMIT] /api/v5/trade/order retry 1/5 in 1.0s\n",
                          "[VERIFIED BUY] SOL-USDT", "ZARN SUMMARY", pair_line});
  EXPECT_EQ(r.out.find("[ERROR]"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[MAIN ERROR]"), std::string::npos) << r.out;
  EXPECT_EQ(order_posts().size(), 1u) << "one order, never sent again";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades WHERE side='BUY'"), 1);
  EXPECT_FALSE(state("SOL-USDT:pending_order"));
}

}  // namespace
}  // namespace zarner
