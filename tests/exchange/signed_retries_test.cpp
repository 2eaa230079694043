// The retries of a signed request: which answers are retried, the retry
// lines and back-off waits (with an injected sleep), the final error, fresh
// headers on every attempt, and the interruptible, non-negative sleep.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "canned_server.h"
#include "common/interrupt.h"
#include "private_client.h"
#include "support/local_exchange.h"

namespace zarner {
namespace {

using local_okx::Fault;
using local_okx::FaultKind;
using test::error_of;

// Serves both as the request path and as the key under which faults are scripted. retry_line
// spells the same path out again, so the two must change together.
constexpr const char* kBalancePath = "/api/v5/account/balance";

// Splits captured output into the lines that were ended by a newline. Text after the last newline
// is dropped, so "a\nb" gives only "a", and a retry line printed without its newline would show up
// as missing. Empty output gives an empty list.
std::vector<std::string> lines_of(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(output.substr(start, end - start));
  }
  return lines;
}

// The wait is passed as text, not as a number, so each case states the exact rounding and decimals
// it expects instead of repeating the client's formatting.
std::string retry_line(int n, int of, const std::string& wait) {
  return "[OKX RATE LIMIT] /api/v5/account/balance retry " + std::to_string(n) + "/" + std::to_string(of) + " in " +
         wait + "s";
}

TEST(SignedRetries, RetryRateLimitsAndTransportFailuresWithTheirLinesAndWaits) {
  const std::string too_many = "OKX rate limit: {'msg': 'Too Many Requests', 'code': '50011'}";
  const std::string limit_200 =
      "OKX rate limit: {'code': '50011', 'data': [], 'msg': 'Rate limit reached. Please refer to API documentation "
      "and throttle requests accordingly.'}";
  struct Case {
    std::string name;
    std::int64_t retries;
    // The wait before retry n is base * 2^(n-1), at most 30 seconds. With base 1 the fifth wait is
    // 16, and the sixth would be 32 but becomes 30.
    double base;
    std::vector<Fault> faults;  // on the balance endpoint, in order
    std::vector<double> waits;
    std::vector<std::string> lines;
    std::string error;  // "" when the call succeeds
    // Requests that reach the exchange. When every attempt fails this is retries + 1, so 5 retries
    // make 6 and -1 makes none.
    std::size_t attempts;
  };
  const Fault close{FaultKind::close_connection, 1, 0};
  // The middle number of a fault is how many requests it hits, so a count of retries + 1 uses up
  // every attempt. In the base 0.25 case the wait is an exact tie between 0.2 and 0.3 and is
  // printed with the even digit, while the sleep still gets the full 0.25. With base 0 the sleep
  // is still called once for each retry, with 0. The 503 case has five retries at hand and uses
  // none.
  const std::vector<Case> cases = {
      {"429 six times",
       5,
       1.0,
       {{FaultKind::http_429, 6, 0}},
       {1, 2, 4, 8, 16},
       {retry_line(1, 5, "1.0"), retry_line(2, 5, "2.0"), retry_line(3, 5, "4.0"), retry_line(4, 5, "8.0"),
        retry_line(5, 5, "16.0")},
       "OKX request failed after 5 retries: " + too_many,
       6},
      {"200 with 50011, then success",
       5,
       1.0,
       {{FaultKind::rate_limit_200, 1, 0}},
       {1},
       {retry_line(1, 5, "1.0")},
       "",
       2},
      {"no retries",
       0,
       1.0,
       {{FaultKind::http_429, 1, 0}},
       {},
       {},
       "OKX request failed after 0 retries: " + too_many,
       1},
      {"no attempt at all", -1, 1.0, {}, {}, {}, "OKX request failed after -1 retries: None", 0},
      {"base 0.25 shows the even digit",
       1,
       0.25,
       {{FaultKind::rate_limit_200, 2, 0}},
       {0.25},
       {retry_line(1, 1, "0.2")},
       "OKX request failed after 1 retries: " + limit_200,
       2},
      {"base 0 waits nothing",
       2,
       0.0,
       {{FaultKind::http_429, 2, 0}},
       {0, 0},
       {retry_line(1, 2, "0.0"), retry_line(2, 2, "0.0")},
       "",
       3},
      {"eight retries are capped at 30",
       8,
       1.0,
       {{FaultKind::http_429, 9, 0}},
       {1, 2, 4, 8, 16, 30, 30, 30},
       {retry_line(1, 8, "1.0"), retry_line(2, 8, "2.0"), retry_line(3, 8, "4.0"), retry_line(4, 8, "8.0"),
        retry_line(5, 8, "16.0"), retry_line(6, 8, "30.0"), retry_line(7, 8, "30.0"), retry_line(8, 8, "30.0")},
       "OKX request failed after 8 retries: " + too_many,
       9},
      {"transport failure, then success", 5, 1.0, {close}, {1}, {retry_line(1, 5, "1.0")}, "", 2},
      {"an answer past the size limit, then success",
       5,
       1.0,
       {{FaultKind::huge_body, 1, 0}},
       {1},
       {retry_line(1, 5, "1.0")},
       "",
       2},
      {"a 503 is not retried",
       5,
       1.0,
       {{FaultKind::unavailable_503, 1, 0}},
       {},
       {},
       "OKX private API error: {'code': '50001', 'data': [], 'msg': 'Service temporarily unavailable. Please try "
       "again later.'}",
       1},
  };
  // Each case gets its own exchange and client, so request counts, recorded sleeps and faults left
  // unused cannot leak into the next one.
  for (const auto& c : cases) {
    test::LocalExchange exchange;
    test::PrivateClient client(exchange.base_url());
    client.settings->OKX_MAX_RETRIES = c.retries;
    client.settings->OKX_RETRY_BASE_SECONDS = c.base;
    for (const Fault& fault : c.faults) exchange->script_fault(kBalancePath, fault);
    // The capture must be closed again before the next case opens one. That holds for failing
    // calls too, because error_of turns the exception into text and control comes back here.
    testing::internal::CaptureStdout();
    const std::string error = error_of([&] {
      const AnswerDocument answer = client->private_request("GET", kBalancePath);
      // Runs only when the call returns, so the cases that expect an error never get here.
      EXPECT_EQ(answer["data"][0]["totalEq"], "1000") << c.name << ": the answer of the last attempt, whole";
    });
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(lines_of(output), c.lines) << c.name;
    // Exact comparison of doubles is fine here: the bases 0, 0.25 and 1 doubled a few times, and
    // the cap of 30, have no rounding error in binary.
    EXPECT_EQ(client.time.sleeps, c.waits) << c.name;
    EXPECT_EQ(exchange.requests().size(), c.attempts) << c.name;
  }
}

TEST(SignedRetries, AnswersTheLocalExchangeCannotGiveFailAtOnce) {
  struct Case {
    test::CannedAnswer answer;
    std::string error;
  };
  // A rate limit is retried only when the answer is readable JSON, so the 429 with an HTML page
  // fails at once. The 500 shows that code "0" does not outweigh a bad HTTP status, and the 200
  // answers show that a good status does not make up for a code that is absent, null or empty. The
  // array holds the text "code" but has no fields to look up.
  const std::vector<Case> cases = {
      {{429, "<html>slow down</html>", {}}, "OKX returned non-JSON HTTP 429: <html>slow down</html>"},
      {{500, R"({"code":"0","data":[]})", {}}, "OKX private API error: {'code': '0', 'data': []}"},
      {{200, R"({"data":[]})", {}}, "OKX private API error: {'data': []}"},
      {{200, R"({"code":null})", {}}, "OKX private API error: {'code': None}"},
      {{200, R"({"code":""})", {}}, "OKX private API error: {'code': ''}"},
      {{200, R"(["code","0"])", {}}, "OKX private API answer is not an object: ['code', '0']"},
      {{200, "", {}}, "OKX returned non-JSON HTTP 200: "},
  };
  test::CannedServer server;
  test::PrivateClient client(server.base_url());
  for (const auto& c : cases) {
    server.answer(c.answer);
    // Server and client are shared by all the cases, so requests are counted as a difference from
    // here.
    const std::size_t before = server.targets().size();
    testing::internal::CaptureStdout();
    EXPECT_EQ(error_of([&] { client->private_request("GET", kBalancePath); }), c.error);
    // No retry line means that no back-off was started.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(server.targets().size(), before + 1) << c.error;
  }
  // HTTP 429 with a JSON answer whose code is "0" is still a rate limit.
  server.answer({429, R"({"code":"0","data":[]})", {}});
  // One retry is enough to tell this answer from those above: it prints a line and ends with the
  // retry error, where they failed on the first attempt.
  client.settings->OKX_MAX_RETRIES = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(error_of([&] { client->private_request("GET", kBalancePath); }),
            "OKX request failed after 1 retries: OKX rate limit: {'code': '0', 'data': []}");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), retry_line(1, 1, "1.0") + "\n");
}

TEST(SignedRetries, EveryAttemptCarriesTheSameBodyWithAFreshTimeStampAndSignature) {
  test::LocalExchange exchange;
  test::PrivateClient client(exchange.base_url());
  // Attempts at least a millisecond apart, as real back-off waits are.
  client.time.on_sleep = [] { std::this_thread::sleep_for(std::chrono::milliseconds(3)); };
  // Two faults make attempts 1 and 2 fail, so the third is the first one the exchange handles as
  // an order.
  exchange->script_fault("POST /api/v5/trade/order", {FaultKind::http_429, 2, 0});
  const AnswerDocument body = AnswerDocument::parse(
      R"({"instId":"ETH-USDT","tdMode":"cash","side":"buy","ordType":"market","sz":"5.00","tgtCcy":"quote_ccy"})");
  testing::internal::CaptureStdout();
  const AnswerDocument answer = client->private_request("POST", "/api/v5/trade/order", std::nullopt, body);
  // The two retry lines are not checked here, but the capture still has to be closed.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(answer["code"], "0");
  const auto log = exchange.requests("/api/v5/trade/order");
  // Stops the test on a wrong count, because log[2] is read below.
  ASSERT_EQ(log.size(), 3u);
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].body, body.dump()) << i;
    // Compares each attempt with all earlier ones, not just the one before, so a value that
    // returned on the third attempt would be caught. The signature covers the time stamp, so both
    // have to change together.
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_NE(log[i].header("OK-ACCESS-TIMESTAMP"), log[j].header("OK-ACCESS-TIMESTAMP"));
      EXPECT_NE(log[i].header("OK-ACCESS-SIGN"), log[j].header("OK-ACCESS-SIGN"));
    }
  }
  EXPECT_EQ(log[2].status, 200);  // the exchange accepted the last signature
  // Three attempts leave one order: the two refused ones placed nothing.
  EXPECT_EQ(exchange->orders().size(), 1u);
  // The size is given in the quote currency, so the buy spends about 5 USDT. The tolerance allows
  // for the bought quantity being cut to whole lot steps.
  EXPECT_NEAR(exchange->balance("USDT"), 995.0, test::kOneEthLotStepInUsdt);
}

TEST(SignedRetries, ANegativeBaseShowsItsLineThenFailsWithTheSleepsError) {
  test::LocalExchange exchange;
  test::PrivateClient client(exchange.base_url());
  client->set_sleep_for_testing(checked_sleep);  // the real sleep path
  client.settings->OKX_RETRY_BASE_SECONDS = -1.0;
  exchange->script_fault(kBalancePath, {FaultKind::http_429, 1, 0});
  testing::internal::CaptureStdout();
  EXPECT_EQ(error_of([&] { client->private_request("GET", kBalancePath); }), "sleep length must be non-negative");
  // The line is printed before the sleep is called, so it appears although the sleep then throws.
  // The first wait is the base itself, hence "-1.0".
  EXPECT_EQ(testing::internal::GetCapturedStdout(), retry_line(1, 5, "-1.0") + "\n");
  // The sleep's error leaves the retry loop, so no second request follows.
  EXPECT_EQ(exchange.requests().size(), 1u);
}

TEST(SignedRetries, CtrlCEndsABackOffWaitAtOnce) {
  test::LocalExchange exchange;
  test::PrivateClient client(exchange.base_url());
  client->set_sleep_for_testing(checked_sleep);
  // The first wait would last 16 seconds, far above the 3 seconds allowed below, so a sleep that
  // ignored the interrupt could not pass.
  client.settings->OKX_RETRY_BASE_SECONDS = 16.0;
  exchange->script_fault(kBalancePath, {FaultKind::http_429, 1, 0});
  // Must come before the thread starts, or it could wipe out the very request the thread makes.
  clear_interrupt_for_testing();
  std::thread interrupter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    request_interrupt_for_testing();
  });
  const auto started = std::chrono::steady_clock::now();
  bool interrupted = false;
  testing::internal::CaptureStdout();
  // Caught by its type instead of through error_of, since the test is about Interrupted reaching
  // the caller and not about a message.
  try {
    client->private_request("GET", kBalancePath);
  } catch (const Interrupted&) {
    interrupted = true;
  }
  const std::string output = testing::internal::GetCapturedStdout();
  // Joined before the flag is cleared, so a late request cannot stay set for later tests. A
  // std::thread destroyed while still joinable would also end the program.
  interrupter.join();
  clear_interrupt_for_testing();
  EXPECT_TRUE(interrupted);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_EQ(output, retry_line(1, 5, "16.0") + "\n");
  EXPECT_EQ(exchange.requests().size(), 1u);
}

TEST(SignedRetries, CredentialsAreCheckedBeforeAnyIo) {
  struct Case {
    local_okx::Credentials credentials;
    std::string error;
  };
  const std::string missing = "Missing OKX API credentials";
  const std::string control = "OKX API credentials contain a control character";
  const std::string not_utf8 = "OKX API credentials are not valid UTF-8";
  // Each of the three fields is tried in turn, so a check that skipped one would show. A CR LF
  // inside the key would otherwise begin a new header line. The byte 0xFF occurs nowhere in UTF-8,
  // and 0x80 is a continuation byte with no lead byte before it.
  const std::vector<Case> cases = {
      {{"", "s", "p", false}, missing},
      {{"k", "", "p", false}, missing},
      {{"k", "s", "", false}, missing},
      {{"k\r\nX-Injected: 1", "s", "p", false}, control},
      {{"k", "s\n", "p", false}, control},
      {{"k", "s", "p\tp", false}, control},
      {{"k", "s", "p\x7f", false}, control},
      {{"k\xc2\x85", "s", "p", false}, control},      // U+0085, a line break of Unicode
      {{"k\xe2\x80\xa8", "s", "p", false}, control},  // U+2028
      {{"k\xff", "s", "p", false}, not_utf8},
      {{"k", "s\xc3", "p", false}, not_utf8},              // a character cut short
      {{"k", "s", "p\xc0\xaf", false}, not_utf8},          // an overlong "/"
      {{"k\xed\xa0\x80", "s", "p", false}, not_utf8},      // a surrogate
      {{"k", "s\xf4\x90\x80\x80", "p", false}, not_utf8},  // above U+10FFFF
      {{"k", "s", "\x80p", false}, not_utf8},
  };
  test::CannedServer server;
  for (const auto& c : cases) {
    test::PrivateClient client(server.base_url(), c.credentials);
    client.settings->OKX_MAX_RETRIES = -1;  // the check comes before this setting is read
    // Four entry points are tried with each set of credentials, because reading a balance, buying
    // and waiting for a fill must all stop at the same check.
    EXPECT_EQ(error_of([&] { client->private_request("GET", kBalancePath); }), c.error) << c.credentials.key;
    EXPECT_EQ(error_of([&] { client->available_balance("USDT"); }), c.error);
    EXPECT_EQ(error_of([&] { client->market_buy_quote("BTC-USDT", 5.0); }), c.error);
    EXPECT_EQ(error_of([&] { client->wait_for_order_fill("BTC-USDT", "123", 1.0); }), c.error);
  }
  // Looked at once for the whole table: 15 cases with 4 calls each, and not one request arrived.
  EXPECT_TRUE(server.targets().empty());
}

}  // namespace
}  // namespace zarner
