// Scripted faults of the local exchange as a client sees them on the wire, and
// the request log that tests read for signatures, retries and reuse.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/local_exchange.h"

namespace zarner::test {
namespace {

using local_okx::Fault;
using local_okx::FaultKind;

// Scripts faults into an in-process exchange, sends it real HTTP requests and checks both what the
// client receives and what the exchange logged. Each test starts its own exchange, so log
// positions and prices begin afresh and the order of requests within a test fixes the log indexes.
// A scripted fault waits for matching requests and is used up by them, after which the endpoint
// answers normally again. The later tests check the log itself: connection reuse, hidden
// credentials and bytes that are not UTF-8.
TEST(LocalExchangeFaults, EachKindReachesTheClientAsScripted) {
  struct Case {
    FaultKind kind;
    int status;  // 0: no answer at all
    std::string code;
    bool json_body;
  };
  // The order matters to the log checks below: case i fills entries 2i (faulted) and 2i + 1
  // (normal), so close_connection, at index 6, is log[12].
  const std::vector<Case> cases = {
      {FaultKind::http_429, 429, "50011", true},      {FaultKind::rate_limit_200, 200, "50011", true},
      {FaultKind::unavailable_503, 503, "50001", true}, {FaultKind::html_500, 500, "", false},
      {FaultKind::not_json, 200, "", false},          {FaultKind::empty_body, 200, "", false},
      {FaultKind::close_connection, 0, "", false},    {FaultKind::cut_body, 0, "", false},
  };
  LocalExchange exchange;
  for (const auto& c : cases) {
    // The second field is the number of requests the fault hits, the third a time in milliseconds,
    // as the slow and trickle tests show.
    exchange->script_fault("/api/v5/market/ticker", Fault{c.kind, 1, 0});
    httplib::Client client(exchange.base_url());
    const auto faulted = http_call(client, "GET", "/api/v5/market/ticker?instId=BTC-USDT");
    EXPECT_EQ(faulted.status, c.status) << static_cast<int>(c.kind) << " " << faulted.body;
    EXPECT_EQ(!faulted.json.is_null(), c.json_body) << static_cast<int>(c.kind);
    if (c.json_body) {
      EXPECT_EQ(faulted.json["code"], c.code);
    }
    if (c.status == 0) {
      EXPECT_FALSE(faulted.error.empty());
    }
    // The fault was for one request only.
    httplib::Client fresh(exchange.base_url());
    // A client of its own means a new connection, so one that the fault broke can't spoil this
    // request.
    const auto next = http_call(fresh, "GET", "/api/v5/market/ticker?instId=BTC-USDT");
    EXPECT_EQ(next.status, 200) << static_cast<int>(c.kind);
    EXPECT_EQ(next.json["code"], "0");
  }
  const auto log = exchange.requests("/api/v5/market/ticker");
  // Eight cases with two requests each make 16 entries; a repeat of a dropped request would show
  // up here as an extra one.
  ASSERT_EQ(log.size(), 2 * cases.size());
  EXPECT_EQ(log[0].fault, "http_429");
  EXPECT_EQ(log[0].status, 429);
  EXPECT_EQ(log[12].fault, "close_connection");
  // Status 0 in the log matches what http_call reports when no answer arrives.
  EXPECT_EQ(log[12].status, 0);
  EXPECT_EQ(log[1].fault, "");
}

TEST(LocalExchangeFaults, FaultsCountDownAndMatchTheMostSpecificEndpoint) {
  LocalExchange exchange;
  // Scripted from the least to the most specific, so answering in script order would give 503
  // first and fail the test.
  exchange->script_fault("*", Fault{FaultKind::unavailable_503, 1, 0});
  exchange->script_fault("/api/v5/trade/order", Fault{FaultKind::rate_limit_200, 1, 0});
  exchange->script_fault("POST /api/v5/trade/order", Fault{FaultKind::http_429, 2, 0});
  httplib::Client client(exchange.base_url());
  auto post = [&] { return http_call(client, "POST", "/api/v5/trade/order", "{}").status; };
  auto get = [&] { return http_call(client, "GET", "/api/v5/trade/order?instId=ETH-USDT&ordId=1").json["code"]; };
  EXPECT_EQ(post(), 429);
  EXPECT_EQ(post(), 429);
  // An unsigned order would normally be refused with 401, so the 200 can come only from the fault.
  EXPECT_EQ(post(), 200);    // the path's fault, 50011 with HTTP 200
  EXPECT_EQ(post(), 503);    // then the catch-all
  // This GET matches both the path's fault and the catch-all, so reaching the signature check
  // proves that both are used up.
  EXPECT_EQ(get(), "50103");  // no faults left: the signature check answers
}

TEST(LocalExchangeFaults, SlowAnswersArriveLateButWhole) {
  LocalExchange exchange;
  exchange->script_fault("/api/v5/market/candles", Fault{FaultKind::slow, 1, 400});
  httplib::Client client(exchange.base_url());
  const auto start = std::chrono::steady_clock::now();
  const auto answer = http_call(client, "GET", "/api/v5/market/candles?instId=BTC-USDT&limit=3");
  const auto waited = std::chrono::steady_clock::now() - start;
  // The bound sits 10 ms under the scripted 400 ms to allow for timer rounding; the upper one only
  // catches a hang.
  EXPECT_GE(waited, std::chrono::milliseconds(390));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(answer.json["data"].size(), 3u);
}

TEST(LocalExchangeFaults, ATrickledAnswerHasItsLengthAtOnceAndItsBodyAByteAtATime) {
  LocalExchange exchange;
  // The scenario's step clock is driven by ETH-USDT, so a ticker request that reaches the market
  // moves this price.
  const double before = exchange->current_price("ETH-USDT");
  exchange->script_fault("/api/v5/market/ticker", Fault{FaultKind::trickle, 1, 4});
  httplib::Client client(exchange.base_url());
  std::vector<std::size_t> pieces;
  const auto started = std::chrono::steady_clock::now();
  // With a content receiver the body goes to the callback piece by piece; returning true keeps the
  // transfer going.
  const auto trickled = client.Get("/api/v5/market/ticker?instId=ETH-USDT", [&](const char*, std::size_t length) {
    pieces.push_back(length);
    return true;
  });
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(trickled);
  EXPECT_EQ(trickled->status, 200);
  const std::string length = trickled->get_header_value("Content-Length");
  ASSERT_FALSE(length.empty()) << "the length goes out with the headers";
  std::size_t bytes = 0;
  for (const std::size_t piece : pieces) bytes += piece;
  EXPECT_EQ(bytes, std::stoul(length));
  // The network may join neighbouring bytes into one piece, so the count is only a loose lower
  // bound and not the body's length.
  EXPECT_GT(pieces.size(), 10u) << "a byte at a time, not in one piece";
  // With a 250-byte body, for example, the wait must be at least 4 * 250 - 50 = 950 ms.
  EXPECT_GE(waited, std::chrono::milliseconds(4 * static_cast<long>(bytes) - 50)) << "4 ms a byte";
  EXPECT_NE(exchange->current_price("ETH-USDT"), before) << "the request reached the market";

  // The whole answer, when read whole, is the endpoint's own.
  exchange->script_fault("/api/v5/market/ticker", Fault{FaultKind::trickle, 1, 1});
  const auto whole = http_call(client, "GET", "/api/v5/market/ticker?instId=ETH-USDT");
  EXPECT_EQ(whole.json["code"], "0");
  EXPECT_EQ(whole.json["data"][0]["instId"], "ETH-USDT");

  // A reader that gives up leaves the exchange serving the next request.
  exchange->script_fault("/api/v5/market/ticker", Fault{FaultKind::trickle, 1, 200});
  httplib::Client quitter(exchange.base_url());
  std::size_t received = 0;
  // Returning false once 3 bytes are in cancels the transfer, which makes the result false; at 200
  // ms a byte most of the answer is still unsent then.
  EXPECT_FALSE(quitter.Get("/api/v5/market/ticker?instId=ETH-USDT", [&](const char*, std::size_t n) {
    received += n;
    return received < 3;
  }));
  httplib::Client fresh(exchange.base_url());
  EXPECT_EQ(http_call(fresh, "GET", "/api/v5/market/ticker?instId=ETH-USDT").json["code"], "0");

  const auto log = exchange.requests("/api/v5/market/ticker");
  // The entries are the timed read, the whole read, the abandoned one and the normal one, so an
  // answer cut off by its reader is logged with its fault too.
  ASSERT_EQ(log.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(log[i].fault, "trickle") << i;
  EXPECT_EQ(log[3].fault, "");
}

TEST(LocalExchangeFaults, AHugeBodyIsTheAnswerPaddedToItsSizeAndStreamedWithoutALength) {
  LocalExchange exchange;
  httplib::Client client(exchange.base_url());
  // Small enough to read whole: the answer itself, then blanks up to the size.
  const double before = exchange->current_price("ETH-USDT");
  // This fault goes in through the HTTP control route, which takes the body size as "bytes"; the
  // later ones use script_fault directly.
  ASSERT_EQ(http_call(client, "POST", "/control/faults",
                      R"({"endpoint":"/api/v5/market/ticker","kind":"huge_body","bytes":100000})")
                .status,
            200);
  const auto padded = client.Get("/api/v5/market/ticker?instId=ETH-USDT");
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->status, 200);
  EXPECT_EQ(padded->body.size(), 100000u);
  // A chunked answer announces no total, so a client can't refuse it by its length and has to
  // count what it reads.
  EXPECT_EQ(padded->get_header_value("Transfer-Encoding"), "chunked");
  EXPECT_FALSE(padded->has_header("Content-Length"));
  EXPECT_EQ(padded->get_header_value("Content-Type"), "application/json");
  // JSON allows blanks after the value, so the padded body still parses; with exceptions off, a
  // failure gives a discarded value instead of a throw.
  const auto json = nlohmann::json::parse(padded->body, nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << padded->body.substr(0, 300);
  EXPECT_EQ(json["code"], "0");
  EXPECT_EQ(json["data"][0]["instId"], "ETH-USDT");
  // The last brace closes the answer itself, so everything from here to byte 100000 must be
  // blanks.
  const std::size_t answer_end = padded->body.rfind('}') + 1;
  EXPECT_LT(answer_end, 2000u);
  EXPECT_EQ(padded->body.find_first_not_of(' ', answer_end), std::string::npos);
  EXPECT_NE(exchange->current_price("ETH-USDT"), before) << "the request reached the market";

  // The default size, counted as it streams in rather than kept.
  exchange->script_fault("/api/v5/market/ticker", Fault{FaultKind::huge_body});
  std::size_t received = 0;
  const auto started = std::chrono::steady_clock::now();
  const auto streamed = client.Get("/api/v5/market/ticker?instId=ETH-USDT", [&](const char*, std::size_t length) {
    received += length;
    return true;
  });
  ASSERT_TRUE(streamed);
  // 64 << 20 is 67,108,864 bytes.
  EXPECT_EQ(received, std::size_t{64} << 20);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

  // A reader that gives up early leaves the exchange serving the next request.
  exchange->script_fault("/api/v5/market/ticker", Fault{FaultKind::huge_body, 1, 0, std::int64_t{1} << 40});
  received = 0;
  httplib::Client quitter(exchange.base_url());
  const auto cut = quitter.Get("/api/v5/market/ticker?instId=ETH-USDT", [&](const char*, std::size_t length) {
    received += length;
    // The fault promises 2^40 bytes, and the reader stops at the first piece that brings it to 1
    // MiB, so the transfer can't finish before it gives up.
    return received < (1u << 20);
  });
  EXPECT_FALSE(cut);
  httplib::Client fresh(exchange.base_url());
  EXPECT_EQ(http_call(fresh, "GET", "/api/v5/market/ticker?instId=ETH-USDT").json["code"], "0");

  const auto log = exchange.requests("/api/v5/market/ticker");
  // Only ticker requests are counted; the POST to /control/faults has another path and is filtered
  // out.
  ASSERT_EQ(log.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(log[i].fault, "huge_body") << i;
    // The status line goes out before the body, so even the abandoned answer is logged as 200.
    EXPECT_EQ(log[i].status, 200) << i;
  }
  // A size that is negative or not a number is refused when the fault is scripted, not when a
  // request meets it.
  EXPECT_EQ(http_call(client, "POST", "/control/faults", R"({"kind":"huge_body","bytes":-1})").status, 400);
  EXPECT_EQ(http_call(client, "POST", "/control/faults", R"({"kind":"huge_body","bytes":"big"})").status, 400);
}

TEST(LocalExchangeLog, RecordsTheRequestAsSentAndTheConnectionItCameOn) {
  LocalExchange exchange;
  httplib::Client reused(exchange.base_url());
  // Without keep-alive the client would open a connection for each request, and the shared
  // connection_id checked below would fail.
  reused.set_keep_alive(true);
  for (int i = 0; i < 12; ++i) http_call(reused, "GET", "/api/v5/market/ticker?instId=ETH-USDT");
  const std::string body = R"({"instId":"ETH-USDT","tdMode":"cash","side":"buy","ordType":"market","sz":"5.00"})";
  // The signature covers this exact body string, so the same one must be sent; code "0" then shows
  // that the exchange accepted it.
  const auto headers = signed_headers("POST", "/api/v5/trade/order", body, test_credentials());
  EXPECT_EQ(http_call(reused, "POST", "/api/v5/trade/order", body, headers).json["code"], "0");
  httplib::Client other(exchange.base_url());
  http_call(other, "GET", "/api/v5/market/candles?instId=BTC-USDT&bar=1m&limit=80");

  const auto log = exchange.requests();
  // 12 tickers, one order and one candles request: the order is log[12], and the other client's
  // request is log[13].
  ASSERT_EQ(log.size(), 14u);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(log[i].connection_id, log[0].connection_id) << i;
  EXPECT_NE(log[13].connection_id, log[0].connection_id);
  const auto& order = log[12];
  EXPECT_EQ(order.method, "POST");
  EXPECT_EQ(order.target, "/api/v5/trade/order");
  EXPECT_EQ(order.body, body);
  EXPECT_EQ(order.status, 200);
  // The lower-case name checks that header lookup ignores case.
  EXPECT_EQ(order.header("ok-access-sign"), headers.find("OK-ACCESS-SIGN")->second);
  EXPECT_EQ(order.header("OK-ACCESS-TIMESTAMP"), headers.find("OK-ACCESS-TIMESTAMP")->second);
  // The passphrase is a credential: the log keeps only that it came.
  EXPECT_TRUE(order.has_header("OK-ACCESS-PASSPHRASE"));
  EXPECT_EQ(order.header("OK-ACCESS-PASSPHRASE"), "<redacted>");
  // cpp-httplib's server can add REMOTE_PORT to a request's headers itself; the log must hold only
  // what the client sent.
  EXPECT_FALSE(order.has_header("REMOTE_PORT"));
  EXPECT_EQ(log[13].target, "/api/v5/market/candles?instId=BTC-USDT&bar=1m&limit=80");
  // The path is the target without its query string, and it is what requests(path) compares.
  EXPECT_EQ(log[13].path, "/api/v5/market/candles");
  exchange->clear_request_log();
  EXPECT_TRUE(exchange.requests().empty());
}

TEST(LocalExchangeLog, ReadsAsJsonWhenARequestHeldBytesThatAreNotUtf8) {
  LocalExchange exchange;
  httplib::Client client(exchange.base_url());
  // %FF decodes to a byte that never occurs in UTF-8, and the changed path matches no route, hence
  // the 404.
  EXPECT_EQ(http_call(client, "GET", "/api/v5/market/%FFticker?instId=%FE").status, 404);
  const auto log = exchange.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].path, "/api/v5/market/\xFFticker") << "the exchange keeps the bytes";

  const auto listed = http_call(client, "GET", "/control/log");
  EXPECT_EQ(listed.status, 200) << listed.body;
  ASSERT_TRUE(listed.json.is_array()) << listed.body;
  // The listing holds the market request alone, not the /control/log call that fetched it.
  ASSERT_EQ(listed.json.size(), 1u);
  // nlohmann's dump throws on invalid UTF-8 by default, so the listing depends on the bad byte
  // being replaced; EF BF BD is U+FFFD in UTF-8.
  EXPECT_EQ(listed.json[0]["path"], "/api/v5/market/\xEF\xBF\xBDticker") << "written as U+FFFD";
  // The target keeps its percent escapes as sent, so it is plain ASCII and the original bytes can
  // still be recovered from it.
  EXPECT_EQ(listed.json[0]["target"], "/api/v5/market/%FFticker?instId=%FE");
}

}  // namespace
}  // namespace zarner::test
