// The local exchange's control routes that the soak and bad-answer tests rely
// on, over HTTP: random faults by seed and limit, canned answers, order list.
#include <gtest/gtest.h>

#include "support/local_exchange.h"

namespace zarner::test {
namespace {

// Drives the in-process exchange through its control routes and its ordinary market and trade
// routes, then compares the answers with its request log or its order list. Each test starts an
// exchange of its own, so faults, canned answers and orders stay within one test. Setup calls are
// asserted first, because the figures after them mean nothing if the exchange refused the setup.
TEST(SoakRoutes, RandomFaultsFollowTheirRateSeedAndLimit) {
  LocalExchange exchange;
  httplib::Client client("127.0.0.1", exchange.port());
  // At rate 1 each request draws a fault, so the outcome is exact despite the randomness. Weight 0
  // keeps not_json from being drawn, which leaves http_429 and its limit of 2.
  const HttpAnswer set = http_call(client, "POST", "/control/random_faults",
                                   R"({"rate":1,"seed":5,"kinds":[{"kind":"http_429","limit":2},{"kind":"not_json","weight":0}]})");
  ASSERT_EQ(set.status, 200) << set.body;
  std::vector<int> statuses;
  for (int i = 0; i < 4; ++i) statuses.push_back(http_call(client, "GET", "/api/v5/market/ticker?instId=BTC-USDT").status);
  EXPECT_EQ(statuses, (std::vector<int>{429, 429, 200, 200})) << "two faults, then the kinds are used up";
  EXPECT_EQ(exchange.requests()[0].fault, "http_429");
  // A rate out of range and an unknown kind are refused, not clamped or skipped.
  EXPECT_EQ(http_call(client, "POST", "/control/random_faults", R"({"rate":2})").status, 400);
  EXPECT_EQ(http_call(client, "POST", "/control/random_faults", R"({"rate":0.5,"kinds":[{"kind":"nope"}]})").status,
            400);
}

TEST(SoakRoutes, CannedAnswersAreServedAsGivenThenTheEndpointAnswersAgain) {
  LocalExchange exchange;
  httplib::Client client("127.0.0.1", exchange.port());
  // The byte 0xff is not valid UTF-8, and dump() throws on such text, so this body cannot travel
  // inside the JSON request and is scripted directly further down.
  const std::string body = "{\"code\":\"0\",\"data\":[{\"last\":\"\xff\"}]}";
  nlohmann::json request = {{"endpoint", "GET /api/v5/market/ticker"}, {"status", 202}, {"count", 1}};
  request["body"] = "{\"code\":\"0\",\"data\":[{\"last\":\"nan\"}]}";
  ASSERT_EQ(http_call(client, "POST", "/control/answers", request.dump()).status, 200);
  const HttpAnswer canned = http_call(client, "GET", "/api/v5/market/ticker?instId=BTC-USDT");
  EXPECT_EQ(canned.status, 202);
  EXPECT_EQ(canned.body, "{\"code\":\"0\",\"data\":[{\"last\":\"nan\"}]}");
  EXPECT_EQ(exchange.requests().back().fault, "canned_answer");
  exchange->script_answer("/api/v5/market/ticker", {200, body, "text/plain", 1});
  EXPECT_EQ(http_call(client, "GET", "/api/v5/market/ticker?instId=BTC-USDT").body, body) << "bytes as given";
  EXPECT_EQ(http_call(client, "GET", "/api/v5/market/ticker?instId=BTC-USDT").json["code"], "0");
}

TEST(SoakRoutes, TheOrderListHoldsEveryPlacedOrderWithoutCountingAsAQuery) {
  LocalExchange exchange;
  httplib::Client client("127.0.0.1", exchange.port());
  exchange->script_orders({local_okx::OrderScript::live_then_filled(1)});
  const std::string order = R"({"instId":"ETH-USDT","tdMode":"cash","side":"buy","ordType":"market","sz":"10","clOrdId":"zarnbuy1"})";
  const HttpAnswer placed =
      http_call(client, "POST", "/api/v5/trade/order", order, signed_headers("POST", "/api/v5/trade/order", order, test_credentials()));
  ASSERT_EQ(placed.json["code"], "0") << placed.body;
  // Reads the list three times: if a read advanced the order's script, a later pass would no
  // longer find it live.
  for (int i = 0; i < 3; ++i) {
    const HttpAnswer list = http_call(client, "GET", "/control/orders/list");
    ASSERT_EQ(list.json.size(), 1u) << list.body;
    EXPECT_EQ(list.json[0]["clOrdId"], "zarnbuy1");
    EXPECT_EQ(list.json[0]["state"], "live") << "reading the list is no query";
  }
}

}  // namespace
}  // namespace zarner::test
