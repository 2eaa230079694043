// Orders that outlive the bot's wait for them, run by the built bot against the
// local exchange: an order still working when the wait ends, a bot killed while
// it waits, and a placement that never reached the exchange. Each order is
// booked exactly once and no second order is sent in its place.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "live_bot.h"

namespace zarner {
namespace {

using test::calm_btc;
using test::Prices;
using test::repeat;
using test::with_oversold_history;

class LivePendingOrders : public test::LiveBot {
 protected:
  // An oversold pair at a flat price: the first scan buys a layer, later
  // scans wait for a lower price.
  void start_flat_market() {
    const Prices sol = with_oversold_history(repeat(98.0, 40));
    start_exchange(test::step_scenario(sol, calm_btc(sol.size())));
  }

  // The client order id of the first placement.
  std::string first_client_order_id() const {
    return nlohmann::json::parse(order_posts().front().body).value("clOrdId", "");
  }

  // Waits until the exchange holds an order query back (a `slow` fault).
  bool wait_for_held_query(double timeout_seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& request : exchange().requests("/api/v5/trade/order"))
        if (request.method == "GET" && request.fault == "slow") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  void expect_one_order_booked_once() {
    EXPECT_EQ(client_order_ids().size(), 1u);
    EXPECT_EQ(order_posts().size(), 1u);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades WHERE side='BUY'"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_lots WHERE status='OPEN'"), 1);
    EXPECT_EQ(rows("SELECT order_id FROM accountant_executions", 1),
              (std::vector<std::vector<std::string>>{{"700000000000000001"}}));
    EXPECT_FALSE(state("SOL-USDT:pending_order"));
  }
};

// The wait for the fill ends (here its query fails) while the order is still
// working; the order fills later and a later scan books it once.
TEST_F(LivePendingOrders, OrderStillWorkingWhenTheWaitEndsIsBookedOnceByALaterScan) {
  start_flat_market();
  exchange()->script_orders({local_okx::OrderScript::live_then_filled(1)});
  exchange()->script_fault("GET /api/v5/trade/order", {local_okx::FaultKind::unavailable_503, 1});
  const auto r = run_until(bot(), "  SKIP BUY SOL-USDT: waiting_level_touch");

  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string id = first_client_order_id();
  expect_in_order(
      r.out, {"[ERROR] SOL-USDT: OKX private API error: ",
              "[PENDING HELD] SOL-USDT order=" + id + " still live; no new order for the pair until it is settled\n",
              "[VERIFIED BUY] SOL-USDT order=700000000000000001 net_qty="});
  EXPECT_EQ(test::count(r.out, "[VERIFIED BUY]"), 1u) << r.out;
  EXPECT_EQ(test::count(r.out, "[PENDING HELD]"), 1u) << r.out;
  expect_one_order_booked_once();
  EXPECT_EQ(test::count(ledger(), ",BUY,"), 1u);
}

// SIGKILL while the bot waits for a fill: the order stays pending in the
// store. The next start looks it up before the reconciliation (still working:
// that pair is not reconciled), and the first scan books it once.
TEST_F(LivePendingOrders, BotKilledWhileItWaitsBooksTheOrderOnceAfterTheRestart) {
  start_flat_market();
  exchange()->script_orders({local_okx::OrderScript::live_then_filled(1)});
  exchange()->script_fault("GET /api/v5/trade/order", {local_okx::FaultKind::slow, 1, 60000});
  {
    test::ChildProcess child(bot());
    ASSERT_TRUE(child.wait_for_output("[LIVE BUY SUBMITTED] ", 30)) << child.out();
    ASSERT_TRUE(wait_for_held_query(30)) << child.out();
    child.send_signal(SIGKILL);
    const auto killed = child.wait(10);
    EXPECT_EQ(killed.out.find("[VERIFIED"), std::string::npos) << killed.out;
  }
  const std::string id = first_client_order_id();
  EXPECT_EQ(nlohmann::json::parse(*state("SOL-USDT:pending_order")).value("cl_ord_id", ""), id);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades"), 0);

  const auto r = run_until(bot(), "  SKIP BUY SOL-USDT: waiting_level_touch");

  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  expect_in_order(
      r.out, {"\n[PENDING HELD] SOL-USDT order=" + id + " still live; no new order for the pair until it is settled\n",
              "\nReconciling local inventory with OKX...\n",
              "[RECONCILE SKIP] SOL-USDT: a pending order is not settled yet; not reconciled at this start\n",
              "] Storm lock=OFF\n", "[VERIFIED BUY] SOL-USDT order=700000000000000001 net_qty="});
  EXPECT_EQ(r.out.find("SUBMITTED"), std::string::npos) << "no second order: " << r.out;
  expect_one_order_booked_once();
}

// The bot is killed while the exchange sits on its placement and is started
// again at once: the start's lookup finds no such order yet. A record that
// young is not believed gone, so the pair is held; the exchange then carries
// the placement out and a later scan books it once. No second order is sent.
TEST_F(LivePendingOrders, BotKilledDuringAStalledPlacementAndStartedAtOnceNeverOrdersTwice) {
  start_flat_market();
  exchange()->script_fault("POST /api/v5/trade/order", {local_okx::FaultKind::slow, 1, 5000});
  {
    test::ChildProcess child(bot());
    bool stalled = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stalled && std::chrono::steady_clock::now() < deadline) {
      child.poll_output(10);
      for (const auto& post : order_posts()) stalled = stalled || post.fault == "slow";
    }
    ASSERT_TRUE(stalled) << child.out();
    child.send_signal(SIGKILL);
    child.wait(10);
  }
  EXPECT_TRUE(exchange()->orders().empty()) << "the exchange has not placed it yet";
  const std::string id = first_client_order_id();

  const auto r = run_until(bot(), "[VERIFIED BUY] SOL-USDT order=700000000000000001 ");

  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  expect_in_order(r.out, {"[PENDING HELD] SOL-USDT order=" + id + " unknown to OKX so far: an order sent ",
                          "[RECONCILE SKIP] SOL-USDT: a pending order is not settled yet",
                          "[PENDING HELD] SOL-USDT order=" + id + " unknown to OKX so far: ",
                          "[VERIFIED BUY] SOL-USDT order=700000000000000001 net_qty="});
  EXPECT_EQ(r.out.find("[PENDING CLEARED]"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("SUBMITTED"), std::string::npos) << "no second order: " << r.out;
  expect_one_order_booked_once();
}

// A placement that never reached the exchange (the connection closed before
// it was taken, no retry left): while its record is young the lookup's "no
// such order" only holds the pair, since a stalled placement may still be
// carried out; once the record is old enough (the test ages it instead of
// waiting a minute) the next scan clears it with one line and the pair decides
// afresh.
TEST_F(LivePendingOrders, PlacementThatNeverReachedTheExchangeIsClearedOnceItsRecordIsOld) {
  start_flat_market();
  exchange()->script_fault("POST /api/v5/trade/order", {local_okx::FaultKind::close_connection, 1});
  test::ChildProcess child(bot({{"ZARN_OKX_MAX_RETRIES", "0"}}));
  ASSERT_TRUE(child.wait_for_output(" unknown to OKX so far: an order sent ", 30)) << child.out();
  EXPECT_EQ(order_posts().size(), 1u) << "no second order while the first is unknown";
  SqliteDb(db()).exec(
      "UPDATE zarn_state SET value=json_set(value, '$.written_at', '2026-01-01T00:00:00+00:00') "
      "WHERE key='SOL-USDT:pending_order'");
  const bool decided = child.wait_for_output("  SKIP BUY SOL-USDT: waiting_level_touch", 30);
  child.send_signal(SIGTERM);
  const auto r = child.wait(10);
  ASSERT_TRUE(decided) << r.out;

  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string id = first_client_order_id();
  expect_in_order(r.out, {"[ERROR] SOL-USDT: OKX request failed after 0 retries: ",
                          "[PENDING HELD] SOL-USDT order=" + id + " unknown to OKX so far: ",
                          "[PENDING CLEARED] SOL-USDT order=" + id + " unknown to OKX: it was never placed\n",
                          "[LIVE BUY SUBMITTED] SOL-USDT requested=$5.00 order=700000000000000001 "});
  EXPECT_EQ(r.out.find("[LIVE BUY SUBMITTED] SOL-USDT requested=$5.00 order=" + id), std::string::npos) << r.out;
  // Two placements were sent, each with its own id; only the second was taken.
  EXPECT_EQ(order_posts().size(), 2u);
  EXPECT_EQ(client_order_ids().size(), 2u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades WHERE side='BUY'"), 1);
  EXPECT_FALSE(state("SOL-USDT:pending_order"));
}

}  // namespace
}  // namespace zarner
