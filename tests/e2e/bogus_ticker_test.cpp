// One implausible ticker answer through a scan of the built bot trading live
// against the local exchange: the pair shows its error line and decides
// nothing (no dust reset, no buy-settlement guard, no order), and the storm
// check warns instead of locking.
#include <gtest/gtest.h>

#include <string>

#include "live_bot.h"

namespace zarner {
namespace {

using BogusTicker = test::LiveBot;

// SOL-USDT swinging around 146.25, where nothing is bought or sold.
test::Prices calm_sol() {
  test::Prices p;
  for (int k = 0; k < 130; ++k) p.push_back(146.25 + (k % 2) * 0.1);
  return p;
}

TEST_F(BogusTicker, DrivesNoDecisionOfTheScan) {
  struct Case {
    const char* name;
    const char* dust_reset;  // ZARN_RESET_AFTER_DUST_ENABLED
    const char* storm_lock;  // ZARN_STORM_LOCK_ENABLED
  };
  // With the dust reset on, 0.0001 would value the lots at $0.0000 and close
  // them, and the storm check, which gets the same ticker answer for BTC,
  // would lock. With both off, it would touch the next layer's level (1.5 %
  // below the last buy) and start the buy-settlement guard.
  const Case cases[] = {{"dust reset and storm lock on", "true", "true"},
                        {"dust reset and storm lock off", "false", "false"}};
  for (const Case& c : cases) {
    const bool storm = std::string(c.storm_lock) == "true";
    const test::Prices sol = calm_sol();
    start_exchange(test::step_scenario(sol, test::calm_btc(sol.size()), {{"USDT", "1000"}, {"SOL", "0.06837"}}));
    exchange()->script_answer("GET /api/v5/market/ticker",
                              {200, R"({"code":"0","msg":"","data":[{"instId":"SOL-USDT","last":"0.0001"}]})",
                               "application/json", 1000});
    prepare_store(open_lot(146.25, 0.034185, 5.0) + open_lot(146.25, 0.034185, 5.0) +
                  "INSERT INTO zarn_state VALUES('SOL-USDT:last_buy_price', '146.25');"
                  "INSERT INTO zarn_state VALUES('SOL-USDT:last_buy_ts', '2026-01-01T00:00:00+00:00');");
    const auto r = run_until(
        bot({{"ZARN_RESET_AFTER_DUST_ENABLED", c.dust_reset}, {"ZARN_STORM_LOCK_ENABLED", c.storm_lock}}),
        "] Storm lock=", 2);

    // The market stands at minute 79: BTC closed at 50005.0, SOL at 146.35.
    // The storm check warns as for any failed check and does not lock.
    const std::string storm_warning =
        "[WARN] storm check failed: OKX ticker of BTC-USDT has an implausible last 0.0001: "
        "the newest 1m close is 50005.0\n";
    expect_in_order(r.out, {
                               storm ? storm_warning : "",
                               "] Storm lock=OFF\n",
                               "[ERROR] SOL-USDT: OKX ticker of SOL-USDT has an implausible last 0.0001: "
                               "the newest 1m close is 146.35\n",
                               "ZARN SUMMARY",
                           });
    EXPECT_EQ(state("storm_lock_until"), std::nullopt) << c.name;
    for (const char* nothing : {"DUST RESET", "SOL-USDT     price=", "SKIP BUY", "[ENTRY CONFIRMED]"}) {
      EXPECT_EQ(r.out.find(nothing), std::string::npos) << c.name << ": " << nothing << "\n" << r.out;
    }
    EXPECT_EQ(rows("SELECT qty, cost_usdt, status FROM zarn_lots ORDER BY id", 3),
              (std::vector<std::vector<std::string>>{{"0.034185", "5.0", "OPEN"}, {"0.034185", "5.0", "OPEN"}}))
        << c.name;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades"), 0) << c.name;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_state WHERE key LIKE 'SOL-USDT:buy_guard_%'"), 0) << c.name;
    EXPECT_EQ(state("SOL-USDT:last_buy_price"), "146.25") << c.name;
    EXPECT_TRUE(order_posts().empty()) << c.name;
    EXPECT_TRUE(exchange()->orders().empty()) << c.name;
    std::filesystem::remove_all(work());
  }
}

}  // namespace
}  // namespace zarner
