// The local exchange's faults on its signed endpoints (which of them still
// carry the request out, such as placing an order whose answer is then lost
// or late) and the raw balance overrides.
#include <gtest/gtest.h>

#include <chrono>

#include "support/local_exchange.h"

namespace zarner::test {
namespace {

using local_okx::Fault;
using local_okx::FaultKind;
using ojson = nlohmann::ordered_json;

// The size is counted in USDT, not ETH, because tgtCcy is quote_ccy. Both order tests send this
// same text, so both expect the same balance afterwards.
const std::string kOrderBody =
    R"({"instId":"ETH-USDT","tdMode":"cash","side":"buy","ordType":"market","sz":"10.00","tgtCcy":"quote_ccy"})";
// The order's 10 USDT buy whole steps of 0.000001 ETH at 2016.32, the price at
// minute 100: 0.004959 ETH for 9.99893088 USDT; the rest stays in the account.
const double kUsdtAfterOrder = 1000.0 - 0.004959 * 2016.32;

// The signature is built from the same method, target and body that are sent, so a query string
// must already be part of the target. A GET leaves the body empty.
HttpAnswer signed_call(httplib::Client& client, const std::string& method, const std::string& target,
                       const std::string& body = "") {
  return http_call(client, method, target, body, signed_headers(method, target, body, test_credentials()));
}

TEST(LocalExchangePrivateFaults, EveryKindAppliesAndSomeStillCarryTheRequestOut) {
  struct Case {
    Fault fault;
    int status;  // 0: no answer
    // Whether the client ends up with parsed JSON; a body that is missing, cut or not JSON leaves
    // answer.json null.
    bool json_body;
    bool placed;  // the order took effect
  };
  // A 200 does not prove an order: rate_limit_200 answers 200 with JSON and places nothing, while
  // cut_body and drop_answer give the client no answer although the order went through.
  const std::vector<Case> cases = {
      {{FaultKind::http_429}, 429, true, false},
      {{FaultKind::rate_limit_200}, 200, true, false},
      {{FaultKind::unavailable_503}, 503, true, false},
      {{FaultKind::html_500}, 500, false, false},
      {{FaultKind::not_json}, 200, false, false},
      {{FaultKind::empty_body}, 200, false, false},
      {{FaultKind::close_connection}, 0, false, false},
      {{FaultKind::cut_body}, 0, false, true},
      {{FaultKind::slow, 1, 300}, 200, true, true},
      {{FaultKind::drop_answer}, 0, false, true},
      {{FaultKind::delay_answer, 1, 300}, 200, true, true},
      {{FaultKind::huge_body, 1, 0, 20000}, 200, true, true},
  };
  for (const auto& c : cases) {
    // Copying each literal into a std::string makes the == below compare text and lets + join it
    // to the method.
    for (const std::string target : {"/api/v5/account/balance", "/api/v5/trade/order"}) {
      // A new exchange for each run brings back the 1000 USDT and an empty request log, so no run
      // sees another's order or fault.
      LocalExchange exchange;
      const bool order = target == "/api/v5/trade/order";
      // The fault is keyed by method, one blank and path, and has to be set before the request it
      // should hit.
      exchange->script_fault((order ? "POST " : "GET ") + target, c.fault);
      httplib::Client client(exchange.base_url());
      const auto answer = signed_call(client, order ? "POST" : "GET", target, order ? kOrderBody : "");
      EXPECT_EQ(answer.status, c.status) << static_cast<int>(c.fault.kind) << " " << target;
      EXPECT_EQ(!answer.json.is_null(), c.json_body) << static_cast<int>(c.fault.kind) << " " << target;
      if (order) {
        EXPECT_DOUBLE_EQ(exchange->balance("USDT"), c.placed ? kUsdtAfterOrder : 1000.0)
            << static_cast<int>(c.fault.kind);
      }
      // The exchange logs the request even when the client gets no answer. Exactly one entry also
      // shows that the request was not sent twice.
      const auto log = exchange.requests(target);
      ASSERT_EQ(log.size(), 1u);
      // A cut answer was sent with its status; only its body was cut.
      EXPECT_EQ(log[0].status, c.fault.kind == FaultKind::cut_body ? 200 : c.status) << target;
      EXPECT_FALSE(log[0].fault.empty());
    }
  }
}

TEST(LocalExchangePrivateFaults, ALateAnswerComesAfterTheOrderIsPlaced) {
  LocalExchange exchange;
  exchange->script_fault("POST /api/v5/trade/order", {FaultKind::delay_answer, 1, 1500});
  httplib::Client client(exchange.base_url());
  // The arguments are seconds and microseconds, so this is 300 ms against a delay of 1500 ms.
  client.set_read_timeout(0, 300'000);  // gives up long before the answer
  const auto started = std::chrono::steady_clock::now();
  const auto answer = signed_call(client, "POST", "/api/v5/trade/order", kOrderBody);
  EXPECT_EQ(answer.status, 0);
  // The limit lies between the 300 ms timeout and the 1500 ms delay, so passing means the client
  // gave up and did not sit out the delay.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1200));
  EXPECT_DOUBLE_EQ(exchange->balance("USDT"), kUsdtAfterOrder) << "placed before the answer was due";
  // A second client keeps the default timeout and does not reuse the connection that was given up.
  httplib::Client other(exchange.base_url());
  // The client never received the answer with the order's id, so the test relies on the id a fresh
  // exchange gives its first order.
  const auto record = signed_call(other, "GET", "/api/v5/trade/order?instId=ETH-USDT&ordId=700000000000000001");
  EXPECT_EQ(record.json["data"][0]["state"], "filled");
}

TEST(LocalExchangeBalanceOverrides, AreSentRawAndGoAwayWithANewScenario) {
  LocalExchange exchange;
  local_okx::BalanceOverrides overrides;
  // Empty text, "x1" and null are deliberate: overrides must reach the client without being
  // checked or turned into numbers.
  overrides.details = {{"abc", {{"ccy", "ABC"}, {"availBal", ""}, {"availEq", "0"}, {"cashBal", "x1"}}},
                       {"USDT", {{"ccy", "USDT"}, {"eq", nullptr}}}};
  overrides.row_fields = {{"totalEq", "-5"}, {"extra", false}};
  // The second extra row is a plain string, so that even a row of the wrong type has to be passed
  // on.
  overrides.extra_rows = ojson::array({{{"totalEq", "250"}}, "not a row"});
  exchange->set_balance_overrides(overrides);
  httplib::Client client(exchange.base_url());
  const auto answer = signed_call(client, "GET", "/api/v5/account/balance");
  ASSERT_EQ(answer.json["code"], "0") << answer.body;
  const auto& data = answer.json["data"];
  // The account's own row comes first, then the two extra rows. Stopping here on a wrong size
  // keeps the indexing below in range.
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[0]["totalEq"], "-5");
  EXPECT_EQ(data[0]["extra"], false);
  ASSERT_EQ(data[0]["details"].size(), 2u) << "the real USDT detail is replaced";
  // Parsed values would not show the order of the fields, so the raw text is searched. The closing
  // bracket also pins USDT as the last detail.
  EXPECT_NE(answer.body.find(R"({"ccy":"ABC","availBal":"","availEq":"0","cashBal":"x1"},{"ccy":"USDT","eq":null}])"),
            std::string::npos)
      << answer.body;
  EXPECT_EQ(data[1]["totalEq"], "250");
  EXPECT_EQ(data[2], "not a row");
  // The currency filter applies to overridden details as well.
  const auto filtered = signed_call(client, "GET", "/api/v5/account/balance?ccy=abc");
  ASSERT_EQ(filtered.json["data"][0]["details"].size(), 1u);
  EXPECT_EQ(filtered.json["data"][0]["details"][0]["ccy"], "ABC");

  // The control interface keeps the fields in the order written.
  EXPECT_EQ(http_call(client, "POST", "/control/balance_overrides",
                      R"({"details":{"XYZ":{"ccy":"XYZ","cashBal":"3","availBal":"1"}}})")
                .status,
            200);
  const auto via_control = signed_call(client, "GET", "/api/v5/account/balance");
  // Posting new overrides replaces the earlier set as a whole: the two extra rows are gone.
  EXPECT_EQ(via_control.json["data"].size(), 1u);
  // With sorted keys availBal would come before cashBal, so this match fails if the order written
  // is lost.
  EXPECT_NE(via_control.body.find(R"({"ccy":"XYZ","cashBal":"3","availBal":"1"})"), std::string::npos)
      << via_control.body;
  // The details must be an object keyed by currency; an array is refused.
  EXPECT_EQ(http_call(client, "POST", "/control/balance_overrides", R"({"details":[]})").status, 400);

  // Loading a scenario drops the overrides and restores its own balance, 1000 USDT as the single
  // detail.
  exchange->load_scenario_text(small_scenario());
  const auto fresh = signed_call(client, "GET", "/api/v5/account/balance");
  ASSERT_EQ(fresh.json["data"].size(), 1u);
  ASSERT_EQ(fresh.json["data"][0]["details"].size(), 1u);
  EXPECT_EQ(fresh.json["data"][0]["details"][0]["cashBal"], "1000");
}

}  // namespace
}  // namespace zarner::test
