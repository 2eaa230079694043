// One implausible ticker answer, or candles without a row to check it against,
// through a scan of the built bot trading live against the local exchange: the
// pair shows its error line and decides nothing (no dust reset, no sale, no
// buy-settlement guard, no order), and the storm check warns instead of locking.
#include <gtest/gtest.h>

#include <string>

#include "live_bot.h"

namespace zarner {
namespace {

class BogusTicker : public test::LiveBot {
 protected:
  // `scans` scans of the bot, the storm lock off, on a calm SOL market at
  // `market` whose every ticker answers `last`, over one open lot of `qty`
  // SOL bought at 100 for `cost`, all of it held at the exchange.
  test::ProcessResult scans_over_one_lot(double market, const char* last, double qty, double cost,
                                         const std::string& more_sql, size_t scans);
};

// SOL-USDT swinging around `price`, where nothing is bought or sold; the
// market stands at minute 79, whose close is `price` + 0.1.
test::Prices calm_sol(double price) {
  test::Prices p;
  for (int k = 0; k < 130; ++k) p.push_back(price + (k % 2) * 0.1);
  return p;
}

std::string ticker_answer(const std::string& last) {
  return R"({"code":"0","msg":"","data":[{"instId":"SOL-USDT","last":")" + last + R"("}]})";
}

TEST_F(BogusTicker, DrivesNoDecisionOfTheScan) {
  struct Case {
    const char* name;
    const char* dust_reset;  // ZARN_RESET_AFTER_DUST_ENABLED
    const char* storm_lock;  // ZARN_STORM_LOCK_ENABLED
    double market;           // SOL's calm price
    double entry;            // the entry price of each of the two lots
    double qty;              // the quantity of each lot, of $5.00
    const char* last;        // the ticker's last, for SOL and BTC alike
    const char* candles;     // an answer in place of the candles, or nullptr
    std::string sol_error;   // why the pair decides nothing
    std::string btc_error;   // why the storm check fails
  };
  const std::string bad_last = "OKX ticker of SOL-USDT has an implausible last 0.0001: the newest 1m close is 146.35";
  const std::string bad_btc_last =
      "OKX ticker of BTC-USDT has an implausible last 0.0001: the newest 1m close is 50005.0";
  const std::string no_candle = " hold no usable row: the ticker cannot be checked against a close";
  // With the dust reset on, 0.0001 would value the lots at $0.0000 and close
  // them, and the storm check, which gets the same ticker answer for BTC,
  // would lock. With both off, it would touch the next layer's level (1.5 %
  // below the last buy) and start the buy-settlement guard. A ticker of 150
  // over candles at 80 (1.875 times the close) would sell the lots bought at
  // 97.8 at market, for 80: at a loss. Candles without a usable row leave
  // nothing to check the ticker against, so 0.0001 is as bogus as ever.
  const Case cases[] = {
      {"dust reset and storm lock on", "true", "true", 146.25, 146.25, 0.034185, "0.0001", nullptr, bad_last,
       bad_btc_last},
      {"dust reset and storm lock off", "false", "false", 146.25, 146.25, 0.034185, "0.0001", nullptr, bad_last,
       bad_btc_last},
      {"a ticker 1.875 times the close over an underwater lot", "true", "true", 80.0, 97.8, 0.05112474, "150",
       nullptr, "OKX ticker of SOL-USDT has an implausible last 150.0: the newest 1m close is 80.1",
       "OKX ticker of BTC-USDT has an implausible last 150.0: the newest 1m close is 50005.0"},
      {"candles of an empty list", "true", "true", 146.25, 146.25, 0.034185, "0.0001",
       R"({"code":"0","msg":"","data":[]})", "OKX 1m candles of SOL-USDT" + no_candle,
       "OKX 1m candles of BTC-USDT" + no_candle},
      {"candles of four columns", "true", "true", 146.25, 146.25, 0.034185, "0.0001",
       R"({"code":"0","msg":"","data":[["1798004760000","146.25","146.35","146.25"],)"
       R"(["1798004700000","146.35","146.35","146.25"]]})",
       "OKX 1m candles of SOL-USDT" + no_candle, "OKX 1m candles of BTC-USDT" + no_candle},
  };
  for (const Case& c : cases) {
    const bool storm = std::string(c.storm_lock) == "true";
    const test::Prices sol = calm_sol(c.market);
    const std::string held = nlohmann::json(c.qty + c.qty).dump();  // what the lots hold: nothing to reconcile
    start_exchange(test::step_scenario(sol, test::calm_btc(sol.size()), {{"USDT", "1000"}, {"SOL", held}}));
    exchange()->script_answer("GET /api/v5/market/ticker", {200, ticker_answer(c.last), "application/json", 1000});
    if (c.candles != nullptr) {
      exchange()->script_answer("GET /api/v5/market/candles", {200, c.candles, "application/json", 1000});
    }
    const std::string entry = nlohmann::json(c.entry).dump();
    prepare_store(open_lot(c.entry, c.qty, 5.0) + open_lot(c.entry, c.qty, 5.0) +
                  "INSERT INTO zarn_state VALUES('SOL-USDT:last_buy_price', '" + entry + "');"
                  "INSERT INTO zarn_state VALUES('SOL-USDT:last_buy_ts', '2026-01-01T00:00:00+00:00');");
    const auto r = run_until(
        bot({{"ZARN_RESET_AFTER_DUST_ENABLED", c.dust_reset}, {"ZARN_STORM_LOCK_ENABLED", c.storm_lock}}),
        "] Storm lock=", 2);

    // The storm check warns as for any failed check and does not lock.
    expect_in_order(r.out, {
                               storm ? "[WARN] storm check failed: " + c.btc_error + "\n" : "",
                               "] Storm lock=OFF\n",
                               "[ERROR] SOL-USDT: " + c.sol_error + "\n",
                               "ZARN SUMMARY",
                           });
    EXPECT_EQ(state("storm_lock_until"), std::nullopt) << c.name;
    for (const char* nothing : {"DUST RESET", "SOL-USDT     price=", "SKIP BUY", "[ENTRY CONFIRMED]", "SELL"}) {
      EXPECT_EQ(r.out.find(nothing), std::string::npos) << c.name << ": " << nothing << "\n" << r.out;
    }
    const std::vector<std::string> lot = {nlohmann::json(c.qty).dump(), "5.0", "OPEN"};
    EXPECT_EQ(rows("SELECT qty, cost_usdt, status FROM zarn_lots ORDER BY id", 3),
              (std::vector<std::vector<std::string>>{lot, lot}))
        << c.name;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades"), 0) << c.name;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_state WHERE key LIKE 'SOL-USDT:buy_guard_%'"), 0) << c.name;
    EXPECT_EQ(state("SOL-USDT:last_buy_price"), entry) << c.name;
    EXPECT_FALSE(state("SOL-USDT:pending_order")) << c.name;
    EXPECT_TRUE(order_posts().empty()) << c.name;
    EXPECT_TRUE(exchange()->orders().empty()) << c.name;
    std::filesystem::remove_all(work());
  }
}

test::ProcessResult BogusTicker::scans_over_one_lot(double market, const char* last, double qty, double cost,
                                                    const std::string& more_sql, size_t scans) {
  const test::Prices sol = calm_sol(market);
  const std::string held = nlohmann::json(qty).dump();
  start_exchange(test::step_scenario(sol, test::calm_btc(sol.size()), {{"USDT", "1000"}, {"SOL", held}}));
  exchange()->script_answer("GET /api/v5/market/ticker", {200, ticker_answer(last), "application/json", 1000});
  prepare_store(open_lot(100.0, qty, cost) + more_sql);
  auto r = run_until(bot({{"ZARN_STORM_LOCK_ENABLED", "false"}}), "] Storm lock=", scans);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r;
}

// A ticker inside the 5 % band but above every close: a lot is sold only
// when it has reached its target at the ticker and at the newest close alike.
// (A ticker of 103.9 over closes at 99 sold a lot bought at 100 at market,
// for about 99, and booked a loss as rent.)
TEST_F(BogusTicker, ASaleIsDecidedAtTheLowerOfTheTickerAndTheNewestClose) {
  struct Case {
    const char* name;
    double market;     // SOL's calm price; the newest close is 0.1 above it
    const char* last;  // the ticker's last
    bool sold;
  };
  const Case cases[] = {
      {"a ticker 4.8 % above closes under the lot", 99.0, "103.9", false},
      {"a ticker at the target, closes above it", 101.9, "101.3", true},
      {"closes at the target, a ticker under it", 101.2, "99.5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = scans_over_one_lot(c.market, c.last, 0.03, 3.0,
                                      "INSERT INTO zarn_state VALUES('SOL-USDT:last_buy_price', '100.0');"
                                      "INSERT INTO zarn_state VALUES('SOL-USDT:last_buy_ts', "
                                      "'2026-01-01T00:00:00+00:00');",
                                      3);
    if (c.sold) {
      EXPECT_EQ(test::count(r.out, "[VERIFIED SELL] SOL-USDT "), 1u) << r.out;
      EXPECT_NE(r.out.find("reason=sell_exact_layer:id=1:entry=100.0000:profit=1.30%/$0.04"), std::string::npos)
          << r.out;
    } else {
      EXPECT_EQ(r.out.find("SELL"), std::string::npos) << r.out;
      EXPECT_TRUE(order_posts().empty());
      EXPECT_EQ(rows("SELECT qty, status FROM zarn_lots", 2), (std::vector<std::vector<std::string>>{{"0.03", "OPEN"}}));
    }
    std::filesystem::remove_all(work());
  }
}

// The same for a write-off: a lot is closed as dust only when it is worth no
// more than ZARN_DUST_BASE_USDT at the ticker and at the newest close alike.
TEST_F(BogusTicker, LotsAreDustOnlyWhenTheyAreDustAtBothQuotes) {
  struct Case {
    const char* name;
    double market;     // SOL's calm price; the newest close is 0.1 above it
    const char* last;  // the ticker's last
    bool reset;
  };
  // 0.00255 SOL is worth $0.2527 at 99.1 and $0.2423 at 95: dust at 95 only.
  const Case cases[] = {
      {"a ticker 4.1 % under a close where the lot is no dust", 99.0, "95", false},
      {"a close where the lot is dust, a ticker where it is not", 95.0, "99.1", false},
      {"dust at both", 95.0, "95", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = scans_over_one_lot(c.market, c.last, 0.00255, 0.255, "", 2);
    EXPECT_EQ(test::count(r.out, "  DUST RESET SOL-USDT: "), c.reset ? 1u : 0u) << r.out;
    EXPECT_EQ(rows("SELECT status FROM zarn_lots WHERE id=1", 1),
              (std::vector<std::vector<std::string>>{{c.reset ? "CLOSED" : "OPEN"}}));
    std::filesystem::remove_all(work());
  }
}

}  // namespace
}  // namespace zarner
