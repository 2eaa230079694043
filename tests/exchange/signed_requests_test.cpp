// Signed private requests against the local exchange on 127.0.0.1: the
// signatures it accepts, and the request path and body as sent and signed.
#include <gtest/gtest.h>

#include "private_client.h"
#include "support/local_exchange.h"

namespace zarner {
namespace {

// Sends signed requests through the real client code to a simulated exchange and compares its
// request log with the expected method, target, body and headers. The exchange checks signatures
// itself, so an accepted request shows that the signed text and the sent text agree. The first
// test also changes the secret on the exchange to show that the check can fail, and the second
// covers the forms of query and body where the two texts could drift apart.
constexpr const char* kBalancePath = "/api/v5/account/balance";
constexpr const char* kOrderPath = "/api/v5/trade/order";

TEST(SignedRequests, AreAcceptedByTheLocalExchangeAndAChangedSecretByteIsNot) {
  test::LocalExchange exchange;
  test::PrivateClient client(exchange.base_url());
  const AnswerDocument order = AnswerDocument::parse(
      R"({"instId":"ETH-USDT","tdMode":"cash","side":"buy","ordType":"market","sz":"10.00","tgtCcy":"quote_ccy"})");

  EXPECT_EQ(client->private_request("GET", kBalancePath)["code"], "0");
  // The lower-case methods here and below are deliberate: the log must show them as POST and GET.
  const AnswerDocument placed = client->private_request("post", kOrderPath, std::nullopt, order);
  const std::string ord_id = placed["data"][0]["ordId"];
  const AnswerDocument record =
      client->private_request("get", kOrderPath, QueryMap{{"instId", "ETH-USDT"}, {"ordId", ord_id}});
  EXPECT_EQ(record["data"][0]["state"], "filled");

  const auto log = exchange.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].target, kBalancePath);
  EXPECT_EQ(log[1].method, "POST");
  EXPECT_EQ(log[1].body, order.dump());
  EXPECT_EQ(log[2].method, "GET");
  // The query keeps the order of the QueryMap entries, instId before ordId.
  EXPECT_EQ(log[2].target, "/api/v5/trade/order?instId=ETH-USDT&ordId=" + ord_id);
  for (const auto& entry : log) {
    EXPECT_EQ(entry.status, 200) << entry.target;
    EXPECT_EQ(entry.header("Content-Type"), "application/json");
  }

  // The exchange's secret differs from the client's in one byte.
  auto changed = test::test_credentials();
  // Picks a replacement that is certain to differ: a final 'x' becomes 'y', anything else becomes
  // 'x'. The length stays the same.
  changed.secret.back() = changed.secret.back() == 'x' ? 'y' : 'x';
  exchange->set_credentials(changed);
  try {
    client->private_request("GET", kBalancePath);
    ADD_FAILURE() << "accepted";
  } catch (const OkxApiError& e) {
    EXPECT_EQ(e.code(), "50113");
    EXPECT_EQ(std::string(e.what()), "OKX private API error: {'code': '50113', 'data': [], 'msg': 'Invalid Sign'}");
  }
}

TEST(SignedRequests, BuildTheRequestPathAndBodyOnceAsSentAndSigned) {
  test::LocalExchange exchange;
  test::PrivateClient client(exchange.base_url());
  struct Case {
    std::string method;
    std::optional<QueryMap> params;
    std::optional<AnswerDocument> payload;
    std::string target, body, code;
  };
  const std::vector<Case> cases = {
      {"GET", QueryMap{}, std::nullopt, kBalancePath, "", "0"},
      {"GET", QueryMap{{"ccy", "USDT,ETH"}}, std::nullopt, "/api/v5/account/balance?ccy=USDT%2CETH", "", "0"},
      // An empty payload is sent as no body and signed as one: the signature
      // passes and the exchange refuses the missing order instead.
      {"POST", std::nullopt, AnswerDocument::object(), kOrderPath, "", "50002"},
      {"POST", std::nullopt, AnswerDocument::parse(R"({"instId":"ETH-USDT","note":"Kč"})"), kOrderPath,
       R"({"instId":"ETH-USDT","note":"K\u010d"})", "1"},
  };
  for (const auto& c : cases) {
    // Each case expects exactly one logged request, so entries of the case before must go.
    exchange->clear_request_log();
    std::string code;
    try {
      // The bare path is the target up to "?". Without one, find returns npos and substr keeps the
      // whole target.
      code = client->private_request(c.method, c.target.substr(0, c.target.find('?')), c.params, c.payload)["code"];
    } catch (const OkxApiError& e) {
      // A refusal arrives as an exception, so both ways out of the call end in one comparable
      // code.
      code = e.code();
    }
    EXPECT_EQ(code, c.code) << c.target;
    const auto log = exchange.requests();
    ASSERT_EQ(log.size(), 1u) << c.target;
    EXPECT_EQ(log[0].target, c.target);
    EXPECT_EQ(log[0].body, c.body);
    if (c.method == "POST") {
      // The empty payload must announce "0", and the escaped note 38, the length in bytes after
      // escaping.
      EXPECT_EQ(log[0].header("Content-Length"), std::to_string(c.body.size())) << "a POST always says its length";
    }
  }
}

}  // namespace
}  // namespace zarner
