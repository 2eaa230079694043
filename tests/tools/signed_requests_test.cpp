// The local exchange's checks on private requests: a request signed with the
// openssl program is accepted, a changed byte is refused, and every header
// fault gets OKX's code and HTTP status.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "support/local_exchange.h"
#include "support/temp_dir.h"

namespace zarner::test {
namespace {

// Each check sends real HTTP requests to a running local exchange and compares the code in the
// JSON answer, and mostly the HTTP status too. The first test signs with a separate program, so a
// mistake in the exchange's own signing code cannot hide by appearing on both sides. The header
// tests start from a correctly signed request and alter one thing per case, so the expected code
// points to that one fault. Requests carry the current time unless a case moves it, so the
// machine's clock takes part in the results.
std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Base64(HMAC-SHA256) of the message by the openssl program, apart from the
// exchange's own code.
std::string openssl_signature(const std::string& secret, const std::string& message) {
  // Must stay in scope until the pipe is closed, because the command reads the message from this
  // directory.
  TempDir dir;
  // The message goes through a file, so the quotes of a JSON body never reach the shell.
  write_file(dir.path() / "message", message);
  // Without -binary openssl prints hex text, and base64 would encode that instead of the 32 raw
  // bytes. The secret and the path stand in single quotes, so neither may contain one.
  const std::string command =
      "openssl dgst -sha256 -hmac '" + secret + "' -binary < '" + dir.file("message") + "' | base64";
  FILE* pipe = popen(command.c_str(), "r");
  // An empty signature makes the accepted cases fail their expectations instead of stopping the
  // program.
  if (!pipe) return "";
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  // base64 ends its output with a newline, which is stripped below because a header value cannot
  // hold one.
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

httplib::Headers openssl_signed(const std::string& method, const std::string& target, const std::string& body,
                                const std::string& timestamp) {
  const auto c = test_credentials();
  return {{"Content-Type", "application/json"},
          {"OK-ACCESS-KEY", c.key},
          {"OK-ACCESS-SIGN", openssl_signature(c.secret, timestamp + method + target + body)},
          {"OK-ACCESS-TIMESTAMP", timestamp},
          {"OK-ACCESS-PASSPHRASE", c.passphrase}};
}

TEST(LocalExchangeSigning, OpensslSignedRequestsPassAndAChangedByteFails) {
  LocalExchange exchange;
  httplib::Client client(exchange.base_url());
  const std::string ts = request_timestamp();
  const std::string body = R"({"instId":"ETH-USDT","tdMode":"cash","side":"buy","ordType":"market","sz":"10.00"})";
  // The signature covers the signed_ fields while the sent_ fields go over the wire, so a case
  // passes only where the two agree.
  struct Case {
    std::string name, method, signed_target, sent_target, signed_body, sent_body, code;
    int status;
  };
  const std::vector<Case> cases = {
      {"balance", "GET", "/api/v5/account/balance", "/api/v5/account/balance", "", "", "0", 200},
      {"balance with query", "GET", "/api/v5/account/balance?ccy=USDT", "/api/v5/account/balance?ccy=USDT", "", "",
       "0", 200},
      {"order", "POST", "/api/v5/trade/order", "/api/v5/trade/order", body, body, "0", 200},
      {"query byte changed", "GET", "/api/v5/account/balance?ccy=USDT", "/api/v5/account/balance?ccy=USDC", "", "",
       "50113", 401},
      {"body byte changed", "POST", "/api/v5/trade/order", "/api/v5/trade/order", body,
       R"({"instId":"ETH-USDT","tdMode":"cash","side":"buy","ordType":"market","sz":"90.00"})", "50113", 401},
  };
  for (const auto& c : cases) {
    const auto answer =
        http_call(client, c.method, c.sent_target, c.sent_body, openssl_signed(c.method, c.signed_target, c.signed_body, ts));
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_EQ(answer.json["code"], c.code) << c.name << ": " << answer.body;
  }
  // A changed byte in the signature itself.
  auto headers = openssl_signed("GET", "/api/v5/account/balance", "", ts);
  auto sign = headers.find("OK-ACCESS-SIGN");
  std::string changed = sign->second;
  // Swapping in a different letter of the Base64 alphabet keeps the length and form valid, so only
  // the comparison of signatures can refuse it.
  changed[3] = changed[3] == 'A' ? 'B' : 'A';
  sign->second = changed;
  EXPECT_EQ(http_call(client, "GET", "/api/v5/account/balance", "", headers).json["code"], "50113");
}

TEST(LocalExchangeSigning, HeaderFaultsGetOkxsCodes) {
  const auto good = test_credentials();
  auto other = good;
  struct Case {
    std::string name;
    std::function<void(httplib::Headers&)> change;
    std::string code;
  };
  auto set = [](const std::string& name, const std::string& value) {
    return [name, value](httplib::Headers& h) {
      // Headers is a multimap, so adding without erasing would send both the old and the new
      // value. An empty value means the header is left out.
      h.erase(name);
      if (!value.empty()) h.emplace(name, value);
    };
  };
  const std::string target = "/api/v5/account/balance";
  auto resigned_at = [&](std::int64_t ms) {
    // Signs again at the moved time, so the signature stays valid and only the age is at fault. ms
    // is captured by value because it is gone once resigned_at returns.
    return [&, ms](httplib::Headers& h) { h = signed_headers("GET", target, "", good, request_timestamp(ms)); };
  };
  const std::vector<Case> cases = {
      {"no key", set("OK-ACCESS-KEY", ""), "50103"},
      {"no passphrase", set("OK-ACCESS-PASSPHRASE", ""), "50104"},
      {"no sign", set("OK-ACCESS-SIGN", ""), "50106"},
      {"no timestamp", set("OK-ACCESS-TIMESTAMP", ""), "50107"},
      {"timestamp in seconds", set("OK-ACCESS-TIMESTAMP", std::to_string(now_ms() / 1000)), "50112"},
      {"timestamp without millis", set("OK-ACCESS-TIMESTAMP", "2024-01-02T03:04:05Z"), "50112"},
      {"timestamp month 13", set("OK-ACCESS-TIMESTAMP", "2024-13-02T03:04:05.000Z"), "50112"},
      {"31 seconds old", resigned_at(now_ms() - 31'000), "50102"},
      {"31 seconds ahead", resigned_at(now_ms() + 31'000), "50102"},
      {"25 seconds old", resigned_at(now_ms() - 25'000), "0"},
      {"unknown key", set("OK-ACCESS-KEY", "someone-else"), "50111"},
      {"wrong passphrase", set("OK-ACCESS-PASSPHRASE", "test-pass-43"), "50105"},
      {"demo header with a live key", set("x-simulated-trading", "1"), "50101"},
      {"all good", [](httplib::Headers&) {}, "0"},
  };
  LocalExchange exchange;
  httplib::Client client(exchange.base_url());
  for (const auto& c : cases) {
    // Built anew for each case, so no change carries over to the next.
    httplib::Headers headers = signed_headers("GET", target, "", good);
    c.change(headers);
    const auto answer = http_call(client, "GET", target, "", headers);
    EXPECT_EQ(answer.json["code"], c.code) << c.name << ": " << answer.body;
    EXPECT_EQ(answer.status, c.code == "0" ? 200 : 401) << c.name;
  }
  // A demo key needs the demo header.
  exchange->set_credentials(test_credentials(true));
  auto demo_headers = signed_headers("GET", target, "", test_credentials(true));
  EXPECT_EQ(http_call(client, "GET", target, "", demo_headers).json["code"], "0");
  // The signature does not cover this header, so it stays valid and the refusal comes from the
  // missing header alone.
  demo_headers.erase("x-simulated-trading");
  EXPECT_EQ(http_call(client, "GET", target, "", demo_headers).json["code"], "50101");
}

TEST(LocalExchangeSigning, WithoutCredentialsEveryKeyIsUnknown) {
  // Built directly instead of through LocalExchange, so that no credentials are set before the
  // request arrives.
  local_okx::Exchange exchange;
  exchange.load_scenario_text(small_scenario());
  exchange.start();
  httplib::Client client(exchange.base_url());
  const auto answer =
      http_call(client, "GET", "/api/v5/account/balance", "", signed_headers("GET", "/api/v5/account/balance", "", test_credentials()));
  EXPECT_EQ(answer.status, 401);
  EXPECT_EQ(answer.json["code"], "50111");
}

}  // namespace
}  // namespace zarner::test
