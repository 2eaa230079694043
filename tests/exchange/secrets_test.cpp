// No API key, secret, passphrase or signature in any line the client writes
// or any error text it raises: distinctive sentinel credentials are driven
// through every error path, including servers that echo the request.
#include <gtest/gtest.h>

#include "canned_server.h"
#include "common/interrupt.h"
#include "echo_forms.h"
#include "private_client.h"
#include "support/local_exchange.h"

namespace zarner {
namespace {

using local_okx::Fault;
using local_okx::FaultKind;
using test::error_of;

// Drives private calls into failure and searches everything they raise or print for credentials
// and request signatures. Each test gives the client known credentials, runs calls through Seen,
// which stores their texts, and searches those texts at the end. The search comes last because
// signatures exist only once requests have been made, and they are taken from what the server
// received. The first test uses the local exchange with scripted faults; the others use a canned
// server that sends the secrets back, plain or encoded.
const local_okx::Credentials kSentinels{"SENTINEL-KEY-7f3a", "SENTINEL-SECRET-91bd", "SENTINEL-PASS-c0de", false};

// Everything the client wrote or raised during the test.
struct Seen {
  // Each run adds three entries in a fixed order: error, standard output, standard error. Hence
  // texts[0] is the first run's error and texts.end()[-3] the latest run's; the tests below depend
  // on this order.
  std::vector<std::string> texts;

  template <typename Call>
  void run(Call call) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // error_of turns a thrown std::exception into text, so the two captures started above are also
    // ended when the call fails.
    texts.push_back(error_of(call));
    texts.push_back(testing::internal::GetCapturedStdout());
    texts.push_back(testing::internal::GetCapturedStderr());
  }

  void expect_none_of(const std::vector<std::string>& secrets) const {
    for (const auto& text : texts) {
      for (const auto& secret : secrets) {
        // An empty string is found in every text, so an empty secret is reported as a mistake in
        // the test's own list, not as a leak.
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in: " << text;
      }
    }
  }
};

// Returns a new vector each time, so that a test can append its signatures to its own copy.
std::vector<std::string> sentinels() { return {kSentinels.key, kSentinels.secret, kSentinels.passphrase}; }

TEST(Secrets, NeverShowOnAnyErrorPathAgainstTheLocalExchange) {
  test::LocalExchange exchange;
  exchange->set_credentials(kSentinels);
  test::PrivateClient client(exchange.base_url(), kSentinels);
  // One retry means two attempts, which is why the faults below are mostly scripted twice: the
  // retry fails as well, and the final error gets out.
  client.settings->OKX_MAX_RETRIES = 1;
  // The second number limits each wait for data to 1 second, which the slow fault's 1500 exceeds.
  client->set_timeouts_for_testing(15, 1);
  Seen seen;
  const auto fault = [&](const std::string& endpoint, Fault f) { exchange->script_fault(endpoint, f); };
  const std::string balance = "/api/v5/account/balance", order = "/api/v5/trade/order";

  for (FaultKind kind : {FaultKind::http_429, FaultKind::rate_limit_200, FaultKind::unavailable_503,
                         FaultKind::html_500, FaultKind::not_json, FaultKind::empty_body, FaultKind::close_connection,
                         FaultKind::cut_body, FaultKind::drop_answer}) {
    fault(balance, {kind, 2, 0});
    seen.run([&] { client->total_equity_usdt(true); });
  }
  fault(balance, {FaultKind::slow, 2, 1500});
  seen.run([&] { client->available_balance("USDT", true); });
  // Refused orders, a lost answer whose lookups fail, a wait that runs out.
  seen.run([&] { client->market_buy_quote("ETH-USDT", 5000.0); });
  fault("POST " + order, {FaultKind::drop_answer, 1, 0});
  // Both attempts of the lookup fail, so the client cannot learn what became of the order whose
  // answer was dropped.
  fault("GET " + order, {FaultKind::unavailable_503, 2, 0});
  seen.run([&] { client->market_buy_quote("ETH-USDT", 10.0); });
  exchange->script_orders({local_okx::OrderScript::never_final()});
  // Called outside seen.run because its result is needed: the id of an order that never becomes
  // final, which the next call waits for in vain. The 2 seconds of that wait pass on the fake
  // clock.
  const std::string id = client->market_buy_quote("ETH-USDT", 10.0);
  seen.run([&] { client->wait_for_order_fill("ETH-USDT", id, 2.0); });
  seen.run([&] { client->order_details("ETH-USDT", "1"); });
  // The exchange knows another secret or passphrase.
  for (auto changed : {local_okx::Credentials{kSentinels.key, "other", kSentinels.passphrase, false},
                       local_okx::Credentials{kSentinels.key, kSentinels.secret, "other", false},
                       local_okx::Credentials{"other", kSentinels.secret, kSentinels.passphrase, false}}) {
    // Only the exchange's side changes. The client keeps the credentials it was built with and
    // goes on signing with them, so the sentinels remain the right strings to search for.
    exchange->set_credentials(changed);
    seen.run([&] { client->private_request("GET", balance); });
  }
  local_okx::BalanceOverrides overrides;
  overrides.details = {{"USDT", {{"ccy", "USDT"}, {"availBal", kSentinels.passphrase}, {"cashBal", kSentinels.key}}}};
  exchange->set_balance_overrides(overrides);
  seen.run([&] { client->available_balance("USDT", true); });
  seen.run([&] { client->total_balance("USDT", true); });
  client.settings->OKX_RETRY_BASE_SECONDS = -1;
  // Swapped in only here, because the waits of the calls above run on the fake clock and would
  // otherwise go through checked_sleep.
  client->set_sleep_for_testing(checked_sleep);
  fault(balance, {FaultKind::http_429, 1, 0});
  seen.run([&] { client->private_request("GET", balance); });

  std::vector<std::string> secrets = sentinels();
  for (const auto& entry : exchange.requests()) {
    // Requests without this header were not signed and have nothing to add.
    if (entry.has_header("OK-ACCESS-SIGN")) secrets.push_back(entry.header("OK-ACCESS-SIGN"));
  }
  // Guards against a search that passes for want of material: beyond the three sentinels, at least
  // 18 signatures must have been collected.
  ASSERT_GT(secrets.size(), 20u);
  seen.expect_none_of(secrets);
}

TEST(Secrets, AreReplacedInAnswersThatEchoTheRequest) {
  test::CannedServer server;
  test::PrivateClient client(server.base_url(), kSentinels);
  client.settings->OKX_MAX_RETRIES = 1;
  Seen seen;
  // Spells out two sentinels by hand, so it must be changed together with kSentinels; otherwise
  // the answer would hold nothing to hide. The same goes for the literals in the table below.
  const std::string echo_json = R"({"code":"50000","msg":"got SENTINEL-KEY-7f3a and SENTINEL-PASS-c0de"})";
  const std::vector<test::CannedAnswer> answers = {
      {502, "echo:", {}, 0, true},
      {200, "echo:", {}, 0, true},
      {200, echo_json, {}},
      {429, echo_json, {}},
      {200, R"(["SENTINEL-KEY-7f3a"])", {}},
      {200, R"({"code":"0","data":[{"state":"SENTINEL-PASS-c0de"}]})", {}},
      {200, R"({"code":"0","data":[{"state":"filled","accFillSz":"SENTINEL-KEY-7f3a"}]})", {}},
      {200, R"({"code":"0","data":[{"state":"filled","accFillSz":"1","avgPx":"2","feeCcy":"SENTINEL-KEY-7f3a"}]})", {}},
  };
  for (const auto& answer : answers) {
    // Set once for both calls below, so each answer is met by a signed POST with a body and by the
    // polling that reads order records.
    server.answer(answer);
    seen.run([&] {
      client->private_request("POST", "/api/v5/trade/order", std::nullopt,
                              AnswerDocument::parse(R"({"instId":"BTC-USDT"})"));
    });
    seen.run([&] { client->wait_for_order_fill("BTC-USDT", "123", 0.5); });
  }
  std::vector<std::string> secrets = sentinels();
  for (const auto& signature : server.header_values("OK-ACCESS-SIGN")) secrets.push_back(signature);
  seen.expect_none_of(secrets);
  // The echo was there to be hidden.
  EXPECT_NE(seen.texts[0].find("OK-ACCESS-KEY: ***"), std::string::npos) << seen.texts[0];
  // texts[0] is the error of the first POST, answered with the 502 echo.
  EXPECT_NE(seen.texts[0].find("OK-ACCESS-SIGN: ***"), std::string::npos) << seen.texts[0];
}

// Credentials with every character that an encoding changes, and one that is not ASCII.
const local_okx::Credentials kEncodable{"SENT/KEY+7f=3a&\"<k>'", "SENT/SEC+r=t&\"\xC3\xA9",
                                        "SENT/PAS+p3=Vy&3333 \xC3\xA4", false};

TEST(Secrets, AreReplacedInEveryFormAnEchoGivesThem) {
  test::CannedServer server;
  test::PrivateClient client(server.base_url(), kEncodable);
  // Without retries each post makes a single attempt, and the 429 error below reads "after 0
  // retries".
  client.settings->OKX_MAX_RETRIES = 0;
  Seen seen;
  const auto post = [&] {
    client->private_request("POST", "/api/v5/trade/order", std::nullopt,
                            AnswerDocument::parse(R"({"instId":"BTC-USDT"})"));
  };
  for (const auto& [name, form] : test::echo_forms()) {
    // The request's headers echoed in this form after a page that is not JSON.
    server.answer({502, "echo:", {}, 0, true, form});
    seen.run(post);
    for (const char* header : {"OK-ACCESS-KEY: ***", "OK-ACCESS-PASSPHRASE: ***", "OK-ACCESS-SIGN: ***"}) {
      // The text before and after the mark differs between forms, so only the header name followed
      // by *** is looked for.
      EXPECT_NE(seen.texts.end()[-3].find(header), std::string::npos) << name << ": " << seen.texts.end()[-3];
    }
    // The credentials in this form inside a JSON answer.
    const std::string message =
        form(kEncodable.passphrase) + " " + form(kEncodable.key) + " " + form(kEncodable.secret);
    server.answer({400, AnswerDocument{{"code", "50000"}, {"msg", message}}.dump(), {}});
    // Compares the whole text, which catches what a search for complete secrets would miss, such
    // as the tail of a credential left behind after the mark.
    EXPECT_EQ(error_of(post), "OKX private API error: {'code': '50000', 'msg': '*** *** ***'}") << name;
    // Here the secrets stand in a key of the object, not in a value, so keys must be masked as
    // well. The 429 also takes the error through the wording of exhausted retries.
    server.answer({429, AnswerDocument{{"code", "50011"}, {message, "x"}}.dump(), {}});
    EXPECT_EQ(error_of(post),
              "OKX request failed after 0 retries: OKX rate limit: {'code': '50011', '*** *** ***': 'x'}")
        << name;
  }
  std::vector<std::string> secrets;
  for (const auto& text : {kEncodable.key, kEncodable.secret, kEncodable.passphrase}) {
    // Searches for every form of each secret, not just the one that was served, so a text that
    // decodes or re-encodes an echo is caught too.
    for (const auto& echo : test::every_echo_of(text)) secrets.push_back(echo);
  }
  for (const auto& signature : server.header_values("OK-ACCESS-SIGN")) {
    for (const auto& echo : test::every_echo_of(signature)) secrets.push_back(echo);
  }
  seen.expect_none_of(secrets);
}

// An answer read whole (an order record, a balance) that quotes the signature
// of the request it answers, in any form, shows it as *** in the error it makes.
TEST(Secrets, AnAnswerQuotingItsOwnRequestsSignatureNeverShowsIt) {
  test::CannedServer server;
  test::PrivateClient client(server.base_url(), kEncodable);
  client.settings->OKX_MAX_RETRIES = 0;
  Seen seen;
  // {{sign}} marks where the server puts the signature of the request it is answering; the test
  // cannot write it in beforehand, as it is not known until that request arrives.
  const std::string record = R"({"code":"0","data":[{"state":"filled","accFillSz":"{{sign}}","avgPx":"1"}]})";
  const std::string balance = R"({"code":"0","data":[{"details":[{"ccy":"USDT","availBal":"{{sign}}"}]}]})";
  std::vector<test::NamedEchoForm> forms = test::echo_forms();
  // Adds the unencoded signature as a first case, with no form function to apply.
  forms.insert(forms.begin(), {"as sent", nullptr});
  for (const auto& [name, form] : forms) {
    // Status 200 with code "0" makes this a successful answer, so the masking has to work where a
    // single field is refused, not only where a failed answer is quoted.
    server.answer({200, record, {}, 0, false, form, true});
    seen.run([&] { client->wait_for_order_fill("BTC-USDT", "123"); });
    EXPECT_EQ(seen.texts.end()[-3], "OKX order 123 has a bad accFillSz: '***'") << name;
    server.answer({200, balance, {}, 0, false, form, true});
    seen.run([&] { client->available_balance("USDT", true); });
    EXPECT_EQ(seen.texts.end()[-3], "OKX balance of USDT has a bad availBal: '***'") << name;
    // A state that never ends is no state of OKX's: the time-out's line
    // shows it as unknown, never its text.
    server.answer({200, R"({"code":"0","data":[{"state":"live {{sign}}"}]})", {}, 0, false, form, true});
    seen.run([&] { client->wait_for_order_fill("BTC-USDT", "123", 0.5, 0.25); });
    EXPECT_EQ(seen.texts.end()[-3], "Timed out waiting for order 123; last_state=unknown") << name;
  }
  std::vector<std::string> secrets;
  // Only signatures are collected, since they are the only secrets these answers quote.
  for (const auto& signature : server.header_values("OK-ACCESS-SIGN")) {
    for (const auto& echo : test::every_echo_of(signature)) secrets.push_back(echo);
  }
  seen.expect_none_of(secrets);
}

}  // namespace
}  // namespace zarner
