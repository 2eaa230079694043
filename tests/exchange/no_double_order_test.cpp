// An order whose placement answer is lost, cut, late or rate limited is
// placed exactly once: before any re-send after a transport failure the
// client looks the order up by its client order id at the local exchange.
#include <gtest/gtest.h>

#include <regex>

#include "private_client.h"
#include "support/local_exchange.h"

namespace zarner {
namespace {

using local_okx::Fault;
using local_okx::FaultKind;
using test::error_of;

// Placement (POST) and lookup (GET) share this path, so the tests below tell them apart by method
// alone.
constexpr const char* kOrderPath = "/api/v5/trade/order";

// Each row scripts a failure and states the traffic it must cause. A rate limited placement is
// re-sent without a lookup; after a transport failure a lookup decides, and a failed lookup leads
// to another lookup, not to a re-send.
TEST(NoDoubleOrder, EveryLostOrRefusedAnswerEndsWithExactlyOneOrder) {
  struct Case {
    std::string name;
    // The second number of a fault is how many requests it hits: rate_limit_200 with 2 refuses two
    // posts, so the third places the order after two retry lines.
    Fault post_fault;
    std::optional<Fault> lookup_fault;
    // retry_lines counts the back-offs, not the requests. In "not placed, the connection dropped"
    // there are two posts and one lookup but one line, because the re-send follows the empty
    // lookup without another wait.
    std::size_t posts, lookups, retry_lines;
  };
  const std::vector<Case> cases = {
      {"placed, then the connection dropped", {FaultKind::drop_answer, 1, 0}, std::nullopt, 1, 1, 1},
      {"placed, the answer cut short", {FaultKind::cut_body, 1, 0}, std::nullopt, 1, 1, 1},
      {"placed, the answer past the size limit", {FaultKind::huge_body, 1, 0}, std::nullopt, 1, 1, 1},
      {"placed, the answer after the stall limit", {FaultKind::delay_answer, 1, 2500}, std::nullopt, 1, 1, 1},
      {"placed, the answer still trickling at the deadline", {FaultKind::trickle, 1, 300}, std::nullopt, 1, 1, 1},
      {"not placed, the connection dropped", {FaultKind::close_connection, 1, 0}, std::nullopt, 2, 1, 1},
      {"rate limited with 429", {FaultKind::http_429, 1, 0}, std::nullopt, 2, 0, 1},
      {"rate limited with 50011", {FaultKind::rate_limit_200, 2, 0}, std::nullopt, 3, 0, 2},
      {"the first lookup answers 503",
       {FaultKind::drop_answer, 1, 0},
       Fault{FaultKind::unavailable_503, 1, 0},
       1,
       2,
       2},
      {"the first lookup is dropped",
       {FaultKind::drop_answer, 1, 0},
       Fault{FaultKind::close_connection, 1, 0},
       1,
       2,
       2},
      {"the first lookup is rate limited", {FaultKind::drop_answer, 1, 0}, Fault{FaultKind::http_429, 1, 0}, 1, 2, 2},
  };
  for (const auto& c : cases) {
    // A fresh exchange for each case, so that the order count and the balance below belong to that
    // case alone.
    test::LocalExchange exchange;
    test::PrivateClient client(exchange.base_url());
    // Short limits, so that the delayed and the trickling answer fail within seconds. They must be
    // set before the order is sent.
    client->set_timeouts_for_testing(15, 1, 3);
    // The fault is bound to the method as well as the path; otherwise it would also hit the
    // lookup.
    exchange->script_fault(std::string("POST ") + kOrderPath, c.post_fault);
    if (c.lookup_fault) exchange->script_fault(std::string("GET ") + kOrderPath, *c.lookup_fault);
    client->available_balance("USDT");  // a snapshot that the placement must drop

    testing::internal::CaptureStdout();
    std::string id;
    // error_of turns an exception into text, so the capture of stdout is ended below even when the
    // order fails.
    const std::string error = error_of([&] { id = client->market_buy_quote("ETH-USDT", 10.0); });
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_EQ(error, "") << c.name;

    std::vector<local_okx::LoggedRequest> posts, lookups;
    for (auto& entry : exchange.requests(kOrderPath)) (entry.method == "POST" ? posts : lookups).push_back(entry);
    // Fatal on a mismatch, because posts[0] is read next.
    ASSERT_EQ(posts.size(), c.posts) << c.name;
    EXPECT_EQ(lookups.size(), c.lookups) << c.name;
    // The caller gave no client order id, so the one the client made up is read from the first
    // body sent.
    const std::string cl_ord_id = AnswerDocument::parse(posts[0].body)["clOrdId"];
    for (const auto& post : posts) EXPECT_EQ(post.body, posts[0].body) << c.name << ": the same order re-sent";
    for (const auto& lookup : lookups) {
      EXPECT_EQ(lookup.target, "/api/v5/trade/order?instId=ETH-USDT&clOrdId=" + cl_ord_id) << c.name;
    }
    // One line break for each back-off. The cast matches the signed result of std::count.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), static_cast<long>(c.retry_lines)) << output;
    // rfind from position 0 tests for a prefix. The same line is printed after lost connections,
    // not only after rate limits.
    EXPECT_EQ(output.rfind("[OKX RATE LIMIT] /api/v5/trade/order retry 1/5 in 1.0s\n", 0), 0u) << output;

    // Exactly one order at the exchange, and its own order id came back.
    EXPECT_EQ(exchange->orders().size(), 1u) << c.name;
    // One buy of 10 USDT leaves about 990; a second one would leave about 980.
    EXPECT_NEAR(exchange->balance("USDT"), 990.0, test::kOneEthLotStepInUsdt) << c.name;
    // Digits only: a client order id, which starts with letters, would mean that the exchange's id
    // was not found.
    EXPECT_TRUE(std::regex_match(id, std::regex("^[0-9]+$"))) << c.name << ": " << id;
    EXPECT_EQ(client->order_details("ETH-USDT", id)["clOrdId"], cl_ord_id) << c.name;
    EXPECT_EQ(client->available_balance("USDT"), exchange->balance("USDT")) << c.name << ": the snapshot was dropped";
  }
}

// The lookup after a lost answer finds a record of another order (another
// client order id, pair or side, or none named): that tells nothing of this
// order, so it is looked up again, never re-sent.
TEST(NoDoubleOrder, ALookupThatFindsAnotherOrdersRecordIsNoAnswer) {
  // The first three records differ from the order in one field each: client order id, pair, side.
  // The last names no client order id at all.
  const std::vector<std::string> others = {
      R"({"instId":"ETH-USDT","side":"buy","clOrdId":"zarnbuyOTHER","ordId":"99999","state":"filled"})",
      R"({"instId":"BTC-USDT","side":"buy","clOrdId":"%s","ordId":"99999","state":"filled"})",
      R"({"instId":"ETH-USDT","side":"sell","clOrdId":"%s","ordId":"99999","state":"filled"})",
      R"({"instId":"ETH-USDT","side":"buy","ordId":"99999","state":"canceled"})",
  };
  for (const std::string& other : others) {
    test::LocalExchange exchange;
    test::PrivateClient client(exchange.base_url());
    exchange->script_fault(std::string("POST ") + kOrderPath, {FaultKind::drop_answer, 1, 0});
    // During the back-off after the lost answer, the first lookup is set to
    // find the other record (with the client order id sent where it shows %s).
    client.time.on_sleep = [&] {
      // The hook runs at every back-off. Scripting again at the second one would hide the real
      // order from the second lookup too.
      if (client.time.sleeps.size() != 1) return;
      // The placement is already logged when the back-off starts, so its random client order id
      // can be read here.
      const std::string id = AnswerDocument::parse(exchange.requests(kOrderPath).at(0).body)["clOrdId"];
      std::string record = other;
      if (const auto at = record.find("%s"); at != std::string::npos) record.replace(at, 2, id);
      exchange->script_answer(std::string("GET ") + kOrderPath,
                              {200, R"({"code":"0","msg":"","data":[)" + record + "]}", "application/json", 1});
    };
    testing::internal::CaptureStdout();
    std::string placed;
    const std::string error = error_of([&] { placed = client->market_buy_quote("ETH-USDT", 10.0); });
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(error, "") << other;
    std::size_t posts = 0, lookups = 0;
    for (const auto& entry : exchange.requests(kOrderPath)) ++(entry.method == "POST" ? posts : lookups);
    EXPECT_EQ(posts, 1u) << other;
    EXPECT_EQ(lookups, 2u) << other << ": the other order's record, then this one's";
    EXPECT_EQ(exchange->orders().size(), 1u) << other;
    EXPECT_NEAR(exchange->balance("USDT"), 990.0, test::kOneEthLotStepInUsdt) << other;
    // 99999 is the id in the foreign records; getting it back would mean that such a record was
    // accepted.
    EXPECT_NE(placed, "99999") << other;
    EXPECT_TRUE(std::regex_match(placed, std::regex("^[0-9]+$"))) << other << ": " << placed;
  }
}

// Lookups use up the same retry budget as the order: with 2 retries, one post and two lookups make
// the three requests logged.
TEST(NoDoubleOrder, ALookupThatKeepsFailingUsesUpTheRetriesWithoutAReSend) {
  test::LocalExchange exchange;
  test::PrivateClient client(exchange.base_url());
  client.settings->OKX_MAX_RETRIES = 2;
  exchange->script_fault(std::string("POST ") + kOrderPath, {FaultKind::drop_answer, 1, 0});
  // Five failures are more than the two lookups allowed, so none of them succeeds.
  exchange->script_fault(std::string("GET ") + kOrderPath, {FaultKind::unavailable_503, 5, 0});
  testing::internal::CaptureStdout();
  const std::string error = error_of([&] { client->market_buy_quote("ETH-USDT", 10.0); });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(error,
            "OKX request failed after 2 retries: OKX private API error: {'code': '50001', 'data': [], 'msg': 'Service "
            "temporarily unavailable. Please try again later.'}");
  const auto log = exchange.requests(kOrderPath);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[1].method, "GET");
  EXPECT_EQ(log[2].method, "GET");
  // The caller gets an error although the order exists, so this error must not be read as "nothing
  // was bought".
  EXPECT_EQ(exchange->orders().size(), 1u) << "the one order stays placed";
  EXPECT_NEAR(exchange->balance("USDT"), 990.0, test::kOneEthLotStepInUsdt);
}

TEST(NoDoubleOrder, ATransportFailureOfAGetIsRetriedWithoutALookup) {
  test::LocalExchange exchange;
  test::PrivateClient client(exchange.base_url());
  const std::string id = client->market_buy_quote("ETH-USDT", 10.0);
  // Drops the placement from the log, leaving only the query and its repeat to count.
  exchange->clear_request_log();
  exchange->script_fault(std::string("GET ") + kOrderPath, {FaultKind::close_connection, 1, 0});
  testing::internal::CaptureStdout();
  EXPECT_EQ(client->order_details("ETH-USDT", id)["state"], "filled");
  testing::internal::GetCapturedStdout();
  // Taken without a path filter, so that any extra request would show in the count.
  const auto log = exchange.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].target, log[1].target);
}

}  // namespace
}  // namespace zarner
