// Requests without a body that say nothing of one (neither Content-Length nor
// Transfer-Encoding), sent byte for byte as `curl -X POST URL` without -d sends
// them: each is answered at once as a request with an empty body, and its
// connection serves the next request.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "raw_connection.h"
#include "support/local_exchange.h"

namespace zarner::test {
namespace {

using namespace std::chrono_literals;
using local_okx::Fault;
using local_okx::FaultKind;

// A request as curl 7.88 sends it; `extra` holds further header lines, each
// ending in \r\n.
std::string curl_request(const std::string& method, const std::string& target, int port,
                         const std::string& extra = "", const std::string& body = "") {
  return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n" + extra + "\r\n" + body;
}

// ETH-USDT at 100 + the minute, so that a price tells how far the market moved.
std::string counting_scenario() {
  nlohmann::json prices = nlohmann::json::array();
  for (int minute = 0; minute < 60; ++minute) prices.push_back(100 + minute);
  return nlohmann::json{{"clock", {{"mode", "step"}, {"driver", "ETH-USDT"}}},
                        {"instruments", {{{"instId", "ETH-USDT"}, {"prices", prices}}}}}
      .dump();
}

TEST(LocalExchangeBodylessRequests, AreAnsweredAtOnceAndLeaveTheConnectionOpen) {
  struct Case {
    std::string method;
    std::string target;
    int status;
    std::string fragment;                           // a part of the JSON answer
    std::function<bool(LocalExchange&)> took_effect;  // null: nothing to see
  };
  double price_before = 0;
  const std::vector<Case> cases = {
      {"POST", "/control/log/clear", 200, R"("ok":true)", [](LocalExchange& ex) { return ex.requests().empty(); }},
      {"POST", "/control/faults/clear", 200, R"("ok":true)",
       [](LocalExchange& ex) {
         httplib::Client client(ex.base_url());
         return http_call(client, "GET", "/api/v5/market/candles?instId=ETH-USDT").status == 200;
       }},
      {"POST", "/control/advance", 200, R"("ok":true)",
       [&](LocalExchange& ex) { return ex->current_price("ETH-USDT") == price_before + 1; }},
      // Routes that need a body refuse the empty one as they refuse any other.
      {"POST", "/control/faults", 400, R"({"error":"unknown fault kind)", nullptr},
      {"POST", "/control/orders", 400, R"({"error":"\"scripts\" must be a list"})", nullptr},
      {"POST", "/api/v5/trade/order", 401, R"("code":"50103")",
       [](LocalExchange& ex) {
         const auto log = ex.requests("/api/v5/trade/order");
         return log.size() == 1 && log[0].body.empty() && log[0].status == 401;
       }},
      // Methods with no route are read just as quickly.
      {"PUT", "/control/log", 404, R"({"error":"no route for PUT /control/log"})", nullptr},
      {"PATCH", "/control/advance", 404, R"({"error":"no route for PATCH /control/advance"})", nullptr},
      {"DELETE", "/control/log/clear", 404, R"({"error":"no route for DELETE /control/log/clear"})", nullptr},
  };
  LocalExchange exchange(counting_scenario());
  for (const auto& c : cases) {
    const std::string name = c.method + " " + c.target;
    exchange->clear_faults();
    exchange->clear_request_log();
    exchange->script_fault("/api/v5/market/candles", Fault{FaultKind::http_429, 5, 0});
    httplib::Client client(exchange.base_url());
    ASSERT_EQ(http_call(client, "GET", "/api/v5/market/candles?instId=ETH-USDT").status, 429) << name;
    price_before = exchange->current_price("ETH-USDT");

    RawConnection connection(exchange.port());
    const auto sent = std::chrono::steady_clock::now();
    connection.send(curl_request(c.method, c.target, exchange.port()));
    const auto answer = connection.read_answer();
    const auto waited = std::chrono::steady_clock::now() - sent;
    ASSERT_TRUE(answer) << name << ": no answer";
    EXPECT_LT(waited, 500ms) << name << ": the exchange waited for a body";
    EXPECT_EQ(answer->status, c.status) << name << " " << answer->body;
    EXPECT_EQ(answer->header("Content-Type"), "application/json") << name;
    EXPECT_FALSE(nlohmann::json::parse(answer->body, nullptr, false).is_discarded()) << name << " " << answer->body;
    EXPECT_NE(answer->body.find(c.fragment), std::string::npos) << name << " " << answer->body;
    if (c.took_effect) {
      EXPECT_TRUE(c.took_effect(exchange)) << name;
    }

    connection.send(curl_request("GET", "/control/price?instId=ETH-USDT", exchange.port()));
    const auto next = connection.read_answer();
    ASSERT_TRUE(next) << name << ": the connection did not serve a second request";
    EXPECT_EQ(next->status, 200) << name;
    EXPECT_NE(next->body.find(R"("instId":"ETH-USDT")"), std::string::npos) << name << " " << next->body;
  }
}

TEST(LocalExchangeBodylessRequests, ABodyGivenByLengthOrInChunksIsStillReadWhole) {
  LocalExchange exchange(counting_scenario());
  const double start = exchange->current_price("ETH-USDT");
  const int port = exchange.port();
  RawConnection connection(port);
  struct Step {
    std::string name;
    std::string request;
    double moved;  // minutes the market has moved since the start
  };
  const std::vector<Step> steps = {
      {"a length", curl_request("POST", "/control/advance", port, "Content-Length: 11\r\n", R"({"steps":3})"), 3},
      {"chunks", curl_request("POST", "/control/advance", port, "Transfer-Encoding: chunked\r\n",
                              "5\r\n{\"ste\r\n6\r\nps\":2}\r\n0\r\n\r\n"),
       5},
      {"a length of 0", curl_request("POST", "/control/advance", port, "Content-Length: 0\r\n"), 6},
      {"no length", curl_request("POST", "/control/advance", port), 7},
  };
  // All on one connection: a body read short or long would garble the next request.
  for (const auto& step : steps) {
    connection.send(step.request);
    const auto answer = connection.read_answer();
    ASSERT_TRUE(answer) << step.name;
    EXPECT_EQ(answer->status, 200) << step.name << " " << answer->body;
    EXPECT_EQ(exchange->current_price("ETH-USDT"), start + step.moved) << step.name;
  }
}

TEST(LocalExchangeBodylessRequests, TheLogShowsTheHeadersAsSent) {
  LocalExchange exchange;
  const int port = exchange.port();
  RawConnection connection(port);
  connection.send(curl_request("POST", "/api/v5/trade/order", port));
  ASSERT_TRUE(connection.read_answer());
  connection.send(curl_request("POST", "/api/v5/trade/order", port, "Content-Length: 0\r\n"));
  ASSERT_TRUE(connection.read_answer());

  const auto log = exchange.requests("/api/v5/trade/order");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_FALSE(log[0].has_header("Content-Length")) << "the exchange gave it a length; the client did not";
  EXPECT_EQ(log[0].header("User-Agent"), "curl/7.88.1");
  EXPECT_EQ(log[0].headers.size(), 3u);
  EXPECT_EQ(log[1].header("Content-Length"), "0");
  EXPECT_EQ(log[1].headers.size(), 4u);
}

}  // namespace
}  // namespace zarner::test
