// The local exchange's public endpoints: ticker fields, the step and realtime
// clocks, candle rows and widths, limits and refusals, scenario checks.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/local_exchange.h"

namespace zarner::test {
namespace {

using nlohmann::json;

// Closes 1, 2, 3, ... per minute for each instrument.
std::string counting_scenario(int minutes, int start, const std::string& driver = "",
                              std::int64_t start_ts = 1700000100000) {
  // With the market at index n, BTC-USDT stands at n + 1 and ETH-USDT at ten times that, so a
  // price tells how many steps were taken.
  json a = json::array(), b = json::array();
  for (int k = 1; k <= minutes; ++k) {
    a.push_back(k);
    b.push_back(k * 10);
  }
  // An empty driver is passed on as it is and leaves the choice to the exchange. The two volumes
  // differ, so a mix-up of instruments would show in the volume fields.
  json doc = {{"start", start},
              {"start_ts", start_ts},
              {"clock", {{"mode", "step"}, {"driver", driver}}},
              {"instruments", json::array({{{"instId", "BTC-USDT"}, {"prices", a}, {"volume", 2}},
                                           {{"instId", "ETH-USDT"}, {"prices", b}, {"volume", 3}}})}};
  return doc.dump();
}

// This is a ticker request and can itself step the clock: when the instrument is the driver, the
// price returned is the one after the step.
std::string last_of(httplib::Client& client, const std::string& inst) {
  const auto answer = http_call(client, "GET", "/api/v5/market/ticker?instId=" + inst);
  return answer.json["data"][0]["last"].get<std::string>();
}

TEST(LocalExchangeMarket, TickerCarriesOkxsSixteenTextFields) {
  LocalExchange exchange(counting_scenario(30, 5, "*"));
  httplib::Client client(exchange.base_url());
  const auto answer = http_call(client, "GET", "/api/v5/market/ticker?instId=BTC-USDT");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.json["code"], "0");
  EXPECT_EQ(answer.json["msg"], "");
  ASSERT_EQ(answer.json["data"].size(), 1u);
  const json& t = answer.json["data"][0];
  // Sixteen names, checked together with the object's size, so neither a missing nor an extra
  // field passes.
  const std::vector<std::string> fields = {"instType", "instId", "last",     "lastSz",  "askPx",   "askSz",
                                           "bidPx",    "bidSz",  "open24h",  "high24h", "low24h",  "volCcy24h",
                                           "vol24h",   "ts",     "sodUtc0",  "sodUtc8"};
  EXPECT_EQ(t.size(), fields.size());
  for (const auto& field : fields) {
    // Stops the test before the next line reads the key, since a const json object must not be
    // indexed with a missing one.
    ASSERT_TRUE(t.contains(field)) << field;
    EXPECT_TRUE(t[field].is_string()) << field;
  }
  // The "*" clock moved one step before answering: minute 6 closes at 7.
  EXPECT_EQ(t["last"], "7");
  // The path is only seven minutes old here, so the 24-hour figures cover it from its first
  // minute: the open and the low are that minute's 1, and the high is the current 7.
  EXPECT_EQ(t["instType"], "SPOT");
  EXPECT_EQ(t["open24h"], "1");
  EXPECT_EQ(t["high24h"], "7");
  EXPECT_EQ(t["low24h"], "1");
  EXPECT_EQ(t["vol24h"], "14");  // 7 minutes of 2
}

TEST(LocalExchangeMarket, StepClockMovesOnlyOnTheDriversTicker) {
  struct Case {
    std::string driver;
    std::vector<std::pair<std::string, std::string>> asks;  // instrument, expected last
  };
  // Each case starts at index 2, where BTC is 3 and ETH 30, and lists its requests in order
  // because each may move the clock for the next. In the first case the two BTC requests change
  // nothing, then the ETH request steps to 40 and BTC follows to 4.
  const std::vector<Case> cases = {
      // The default driver is the first instrument whose base is not BTC.
      {"", {{"BTC-USDT", "3"}, {"BTC-USDT", "3"}, {"ETH-USDT", "40"}, {"BTC-USDT", "4"}}},
      {"BTC-USDT", {{"ETH-USDT", "30"}, {"BTC-USDT", "4"}, {"BTC-USDT", "5"}, {"ETH-USDT", "50"}}},
      {"*", {{"ETH-USDT", "40"}, {"BTC-USDT", "5"}, {"ETH-USDT", "60"}}},
      // The path holds its last price at the end.
      {"*", {{"BTC-USDT", "4"}, {"BTC-USDT", "5"}, {"BTC-USDT", "5"}, {"ETH-USDT", "50"}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The last case gets a path of five minutes, so it reaches the end after two steps. The index
    // 3 is tied to that case's place in the table.
    LocalExchange exchange(counting_scenario(i == 3 ? 5 : 20, 2, cases[i].driver));
    httplib::Client client(exchange.base_url());
    for (const auto& [inst, expected] : cases[i].asks) EXPECT_EQ(last_of(client, inst), expected) << "case " << i;
    // Candles never move the market.
    const auto before = exchange->current_price("ETH-USDT");
    http_call(client, "GET", "/api/v5/market/candles?instId=ETH-USDT");
    EXPECT_EQ(exchange->current_price("ETH-USDT"), before);
  }
}

TEST(LocalExchangeMarket, CandlesAreNewestFirstWithTheNewestUnconfirmed) {
  // A price may be a list of open, high, low and close or a single number. A single number is the
  // close, and the minute opens at the close before it: 13 after 11 gives open 11, high 13, low
  // 11.
  json doc = {{"start", 2},
              {"start_ts", 1700000100000},
              {"instruments",
               json::array({{{"instId", "SOL-USDT"},
                             {"volume", 4},
                             {"prices", json::array({json::array({10, 12, 9, 11}), 13, json::array({13, 15, 12.5, 14})})}}})}};
  LocalExchange exchange(doc.dump());
  httplib::Client client(exchange.base_url());
  const auto answer = http_call(client, "GET", "/api/v5/market/candles?instId=SOL-USDT&bar=1m");
  ASSERT_EQ(answer.status, 200);
  // After the time and the four prices come the volume, the amount twice, and the confirmed flag.
  // The amount is volume times close, so 4 at 14 gives 56. The market stands in the newest minute,
  // which is therefore still unconfirmed.
  const json expected = json::array({
      json::array({"1700000220000", "13", "15", "12.5", "14", "4", "56", "56", "0"}),
      json::array({"1700000160000", "11", "13", "11", "13", "4", "52", "52", "1"}),
      json::array({"1700000100000", "10", "12", "9", "11", "4", "44", "44", "1"}),
  });
  EXPECT_EQ(answer.json["data"], expected);
}

TEST(LocalExchangeMarket, WiderBarsAggregateTheMinutes) {
  // 40 minutes from a 15-minute boundary, the market at the last one.
  LocalExchange exchange(counting_scenario(40, 39, "", 1700001000000));
  httplib::Client client(exchange.base_url());
  const auto answer = http_call(client, "GET", "/api/v5/market/candles?instId=BTC-USDT&bar=15m");
  ASSERT_EQ(answer.status, 200);
  // The middle bar holds closes 16 to 30 but opens at 15, the close before it, which is also its
  // low. Its volume is 15 minutes of 2, and its amount sums each minute's own close: 2 times 345
  // is 690. The newest bar has just ten of its minutes, hence volume 20 and the flag "0".
  const json expected = json::array({
      json::array({"1700002800000", "30", "40", "30", "40", "20", "710", "710", "0"}),
      json::array({"1700001900000", "15", "30", "15", "30", "30", "690", "690", "1"}),
      json::array({"1700001000000", "1", "15", "1", "15", "30", "240", "240", "1"}),
  });
  EXPECT_EQ(answer.json["data"], expected);
}

TEST(LocalExchangeMarket, CandleQueriesAndTheirRefusals) {
  struct Case {
    std::string query;
    int status;
    std::string code;
    std::size_t rows;
  };
  // The limit is 100 when absent and is cut to 300 when larger, but zero or a fraction is refused.
  // The 1440 minutes served begin a quarter past an hour, so they touch 25 hourly bars and not 24.
  // Both bounds are exclusive: "before" minute 1490 leaves minutes 1491 to 1499, nine rows.
  const std::vector<Case> cases = {
      {"instId=BTC-USDT", 200, "0", 100},
      {"instId=BTC-USDT&limit=2", 200, "0", 2},
      {"instId=BTC-USDT&limit=500", 200, "0", 300},
      {"instId=BTC-USDT&limit=0", 400, "51000", 0},
      {"instId=BTC-USDT&limit=1.5", 400, "51000", 0},
      {"instId=BTC-USDT&bar=7m", 400, "51000", 0},
      {"instId=BTC-USDT&bar=1H", 200, "0", 25},
      // Only the latest 1440 minutes are served: minutes 60 to 99 lie before minute 100.
      {"instId=BTC-USDT&after=" + std::to_string(1700000100000 + 100 * 60000) + "&limit=300", 200, "0", 40},
      {"instId=BTC-USDT&before=" + std::to_string(1700000100000 + 1490 * 60000), 200, "0", 9},
      {"instId=DOGE-USDT", 200, "51001", 0},
      {"bar=1m", 400, "51000", 0},
  };
  // Starting at the last index puts the whole path in the past, so there are more minutes than the
  // exchange serves.
  LocalExchange exchange(counting_scenario(1500, 1499));
  httplib::Client client(exchange.base_url());
  for (const auto& c : cases) {
    const auto answer = http_call(client, "GET", "/api/v5/market/candles?" + c.query);
    EXPECT_EQ(answer.status, c.status) << c.query;
    EXPECT_EQ(answer.json["code"], c.code) << c.query;
    // Refusals are held to this as well: their "data" must be empty.
    EXPECT_EQ(answer.json["data"].size(), c.rows) << c.query;
  }
  const auto unknown = http_call(client, "GET", "/api/v5/market/ticker?instId=DOGE-USDT");
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(unknown.json["code"], "51001");
  EXPECT_EQ(unknown.json["msg"], "Instrument ID, Instrument ID code or Spread ID doesn't exist.");
}

TEST(LocalExchangeMarket, RealtimeClockStepsWithTheWallClock) {
  LocalExchange exchange(counting_scenario(1000, 0));
  // The clock is switched before the wait, so the steps counted below start from index 0.
  exchange->set_clock({local_okx::ClockMode::realtime, "", 20});
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  httplib::Client client(exchange.base_url());
  // ETH stands at ten times the index plus one, so this turns the price back into a number of
  // steps. About twelve fit into the wait at 20 ms each; the wide bounds allow for a slow machine,
  // and the path of 1000 minutes is too long to end early.
  const double moved = std::stod(last_of(client, "ETH-USDT")) / 10.0 - 1.0;
  EXPECT_GE(moved, 8.0);
  EXPECT_LE(moved, 100.0);
  // Tickers do not add steps of their own in realtime mode.
  const double a = exchange->current_price("BTC-USDT");
  last_of(client, "BTC-USDT");
  // The wall clock can tick between the two reads, so up to two steps are allowed.
  EXPECT_LE(exchange->current_price("BTC-USDT") - a, 2.0);
}

TEST(LocalExchangeMarket, MalformedScenariosAreRefused) {
  // Each text has one defect, paired with a fragment of the message it must cause. In the candle
  // [5,4,3,5], for example, the high of 4 lies below the open of 5.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{", "not a JSON document"},
      {R"({"instruments":[]})", "non-empty list"},
      {R"({"instruments":[{"instId":"BTCUSDT","prices":[1]}]})", "BASE-QUOTE"},
      {R"({"instruments":[{"instId":"BTC-USDT","prices":[1,0]}]})", "must be above 0"},
      {R"({"instruments":[{"instId":"BTC-USDT","prices":[[5,4,3,5]]}]})", "high below"},
      {R"({"instruments":[{"instId":"A-USDT","prices":[1]},{"instId":"A-USDT","prices":[1]}]})", "twice"},
      {R"({"instruments":[{"instId":"A-USDT","prices":[1]}],"clock":{"mode":"later"}})", "unknown clock mode"},
      {R"({"instruments":[{"instId":"A-USDT","prices":[1]}],"start":-1})", "start"},
      {R"({"instruments":[{"instId":"A-USDT","prices":[1],"lotSz":0.001}]})", "\"lotSz\" must be a text"},
      {R"({"instruments":[{"instId":"A-USDT","prices":[1],"minSz":null}]})", "\"minSz\" must be a text"},
      {R"({"instruments":[{"instId":"A-USDT","prices":[1],"lotSz":"0"}]})", "A-USDT: \"lotSz\" must be a decimal text above 0"},
      {R"({"instruments":[{"instId":"A-USDT","prices":[1],"lotSz":"-0.5"}]})", "\"lotSz\" must be a decimal text above 0"},
      {R"({"instruments":[{"instId":"A-USDT","prices":[1],"lotSz":"1e-8"}]})", "\"lotSz\" must be a decimal text above 0"},
      {R"({"instruments":[{"instId":"A-USDT","prices":[1],"minSz":""}]})", "\"minSz\" must be a decimal text above 0"},
      {R"({"instruments":[{"instId":"A-USDT","prices":[1],"minSz":"0.00"}]})", "\"minSz\" must be a decimal text above 0"},
  };
  // One exchange takes all the texts in turn, without a server, so a refused load must not get in
  // the way of the next.
  local_okx::Exchange exchange;
  for (const auto& [text, message] : cases) {
    try {
      exchange.load_scenario_text(text);
      // Reached when a malformed text was accepted. The failure is recorded without ending the
      // loop, so the remaining texts are still tried.
      ADD_FAILURE() << text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace zarner::test
