// The indicators and the storm lock through the real exchange client against
// the local exchange on 127.0.0.1: the requests they send and the figures
// they compute from the exchange's ticker and one-minute candles.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "exchange/okx_client.h"
#include "ledger/store.h"
#include "strategy/indicators.h"
#include "strategy/storm_lock.h"
#include "strategy_fixture.h"
#include "support/local_exchange.h"

namespace zarner {
namespace {

using test::CapturedOutput;

// At minute 100: BTC has fallen from a flat 50000 to 48000 in its latest
// minute; ETH has risen by 1 every minute, to 1100.
std::string scenario() {
  nlohmann::ordered_json btc = nlohmann::ordered_json::array(), eth = nlohmann::ordered_json::array();
  for (int k = 0; k <= 120; ++k) {
    btc.push_back(k < 100 ? 50000.0 : 48000.0);
    eth.push_back(1000.0 + k);
  }
  nlohmann::ordered_json doc;
  doc["start"] = 100;
  doc["start_ts"] = 1700000040000;
  doc["clock"] = {{"mode", "step"}, {"driver", "ETH-USDT"}};
  doc["instruments"] = nlohmann::ordered_json::array(
      {{{"instId", "BTC-USDT"}, {"prices", btc}}, {{"instId", "ETH-USDT"}, {"prices", eth}}});
  return doc.dump();
}

class LocalMarket : public test::StrategyStoreTest {
 protected:
  LocalMarket() : exchange_(scenario()) { s().BASE_URL = exchange_.base_url(); }
  test::LocalExchange exchange_;
};

TEST_F(LocalMarket, IndicatorsFromTickerAndEightyCandles) {
  OKXClient client;
  const Indicators ind = indicators(client, "BTC-USDT");
  EXPECT_EQ(ind.price, 48000.0);
  EXPECT_EQ(ind.change_5m, -4.0);
  EXPECT_EQ(ind.change_15m, -4.0);
  EXPECT_EQ(ind.rsi, 0.0);
  const std::vector<local_okx::LoggedRequest> log = exchange_.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].target, "/api/v5/market/ticker?instId=BTC-USDT");
  EXPECT_EQ(log[1].target, "/api/v5/market/candles?instId=BTC-USDT&bar=1m&limit=80");
}

TEST_F(LocalMarket, StormLockTriggersOnceAndThenAsksNothing) {
  OKXClient client;
  {
    CapturedOutput out;
    EXPECT_TRUE(storm_locked(client));
    EXPECT_EQ(out.text(), "[STORM LOCK] BTC 5m=-4.00% 15m=-4.00% locked until 2026-01-02T04:04:05+00:00\n");
  }
  EXPECT_EQ(exchange_.requests().size(), 2u);
  clock_.advance_seconds(1800);
  EXPECT_TRUE(storm_locked(client));
  EXPECT_EQ(exchange_.requests().size(), 2u);
  EXPECT_EQ(get_state(kStormLockKey), "2026-01-02T04:04:05+00:00");
}

TEST_F(LocalMarket, ABogusBtcTickerIsAWarningNotALock) {
  // 0.0001 against a newest close of 48000: read as the price, a fall of
  // 100 % that would lock the buys for an hour.
  exchange_->script_answer("GET /api/v5/market/ticker",
                           {200, R"({"code":"0","msg":"","data":[{"instId":"BTC-USDT","last":"0.0001"}]})",
                            "application/json", 1});
  OKXClient client;
  CapturedOutput out;
  EXPECT_FALSE(storm_locked(client));
  EXPECT_EQ(out.text(),
            "[WARN] storm check failed: OKX ticker of BTC-USDT has an implausible last 0.0001: "
            "the newest 1m close is 48000.0\n");
  EXPECT_EQ(get_state(kStormLockKey), std::nullopt);
  EXPECT_EQ(exchange_.requests().size(), 2u) << "the ticker and the candles";
}

TEST_F(LocalMarket, StormCheckOfAnUnreachableExchangeIsAWarning) {
  exchange_->stop();
  OKXClient client;
  client.set_timeouts_for_testing(2, 2);
  CapturedOutput out;
  EXPECT_FALSE(storm_locked(client));
  const std::string text = out.text();
  EXPECT_EQ(text.rfind("[WARN] storm check failed: ", 0), 0u) << text;
  EXPECT_EQ(get_state(kStormLockKey), std::nullopt);
}

}  // namespace
}  // namespace zarner
