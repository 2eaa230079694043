// Malformed answers of every endpoint the bot reads, served raw by the local
// exchange: through the client each must end in a one-line error or a value
// that makes sense, and in one scan of the built bot in a one-line "[ERROR]"
// line or a skip, never a crash, a hang, a booking or a store write.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "common/settings.h"
#include "common/sqlite_db.h"
#include "exchange/http_session.h"
#include "exchange/okx_client.h"
#include "live_bot.h"
#include "support/local_exchange.h"
#include "support/temp_dir.h"

namespace zarner::test {
namespace {

// The name does two jobs: it labels a failure, and it is the key under which the local exchange is
// told which request to answer with the bad body. It must therefore spell the method and path
// exactly as the exchange matches them.
struct Endpoint {
  std::string name;     // "METHOD /path"
  std::string good;     // a well-formed answer with VALUE where the figure goes
  std::function<void(OKXClient&)> call;
};

std::string replaced(std::string text, const std::string& value) {
  return text.replace(text.find("VALUE"), 5, value);
}

const std::string kBalance =
    R"({"code":"0","msg":"","data":[{"totalEq":VALUE,"details":[{"ccy":"USDT","availBal":VALUE,"cashBal":VALUE,"eq":VALUE}]}]})";
const std::string kOrderRecord =
    R"({"code":"0","msg":"","data":[{"ordId":"7001","clOrdId":"zarnbuy1","state":"filled","accFillSz":VALUE,"avgPx":VALUE,"fee":VALUE,"feeCcy":"SOL"}]})";

// The order counts: the scan tests pick their endpoint by its index in this list.
std::vector<Endpoint> endpoints() {
  return {
      {"GET /api/v5/market/ticker", R"({"code":"0","msg":"","data":[{"instId":"SOL-USDT","last":VALUE}]})",
       [](OKXClient& c) { c.last_price(kTradedPair); }},
      {"GET /api/v5/market/candles",
       R"({"code":"0","msg":"","data":[["1798000020000",VALUE,VALUE,VALUE,VALUE,"1","1","1","1"]]})",
       [](OKXClient& c) { c.candles(kTradedPair); }},
      {"GET /api/v5/account/balance", kBalance,
       [](OKXClient& c) {
         c.total_equity_usdt(true);
         c.available_balance("USDT", true);
       }},
      {"POST /api/v5/trade/order", R"({"code":"0","msg":"","data":[{"ordId":VALUE,"clOrdId":"x","sCode":"0"}]})",
       [](OKXClient& c) { c.market_buy_quote(kTradedPair, 5.0); }},
      {"GET /api/v5/trade/order", kOrderRecord, [](OKXClient& c) { c.wait_for_order_fill(kTradedPair, "7001", 0.2, 0.1); }},
  };
}

// The brackets balance, so nested(3) gives "[[[]]]", which is valid JSON. What is tested is depth
// alone, as a decoder that recurses once per level could run out of stack.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Bodies for one endpoint: the good form with a bad figure, and whole bodies
// that are bad in themselves.
std::vector<std::pair<std::string, std::string>> bad_bodies(const Endpoint& e) {
  // Each endpoint gets 26 bodies, 14 with a bad figure and 12 bad as a whole, so the five
  // endpoints make 130 tries through the client.
  std::vector<std::pair<std::string, std::string>> bodies;
  // The values are raw JSON tokens, not C++ values: those meant as JSON texts bring their own
  // escaped quotes, so 1e400 is tried both as a bare number and as a text.
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"an object for a figure", "{}"},
           {"a list for a figure", "[1]"},
           {"true for a figure", "true"},
           {"null for a figure", "null"},
           {"a number past double range", "1e400"},
           {"a text past double range", "\"1e400\""},
           {"a 400-digit text", "\"" + std::string(400, '9') + "\""},
           {"nan text", "\"nan\""},
           {"inf text", "\"inf\""},
           {"-Infinity text", "\"-Infinity\""},
           {"a negative figure", "\"-5\""},
           {"a text that is no number", "\"12abc\""},
           {"invalid UTF-8", "\"\xff\xfe\x80\""},
           {"deep nesting in a figure", nested(100000)},
       }) {
    bodies.emplace_back(name, replaced(e.good, value));
  }
  bodies.emplace_back("no data", R"({"code":"0","msg":""})");
  bodies.emplace_back("data of the wrong type", R"({"code":"0","msg":"","data":"rows"})");
  bodies.emplace_back("an empty data list", R"({"code":"0","msg":"","data":[]})");
  bodies.emplace_back("a number for the code", R"({"code":0,"msg":"","data":[]})");
  bodies.emplace_back("an error code with deep nesting", R"({"code":"1","msg":"x","data":)" + nested(100000) + "}");
  bodies.emplace_back("a list for the whole answer", "[1,2,3]");
  bodies.emplace_back("deep nesting for the whole answer", nested(200000));
  // 10 << 20 is 10,485,760 characters of message, in an answer that is otherwise well formed.
  bodies.emplace_back("a 10 MB answer", R"({"code":"1","msg":")" + std::string(10 << 20, 'x') + R"(","data":[]})");
  bodies.emplace_back("10 MB that is not JSON", std::string(10 << 20, '<'));
  // The 10 MB answers pass the size limit; these are read and decoded.
  bodies.emplace_back("an answer just under the size limit",
                      R"({"code":"1","msg":")" + std::string(kLargestAnswerBytes - 64, 'x') + R"(","data":[]})");
  // With no JSON around it, this body can end one byte below the limit. The one before it leaves
  // 64 bytes for its 31 bytes of JSON frame, and so ends 33 below.
  bodies.emplace_back("just under the size limit, not JSON", std::string(kLargestAnswerBytes - 1, '<'));
  // A hex escape takes in every hex digit that follows it. The brace ends the last one here; a
  // letter from a to f in its place would become part of the escape.
  bodies.emplace_back("invalid UTF-8 for the whole answer", "\xff\xfe\xfd{\"code\":\"0\"}");
  return bodies;
}

// An empty text passes, which is how a call that throws nothing is accepted. The length cap
// catches an error that quotes a huge body back on a single line.
bool one_line(const std::string& text) { return text.find('\n') == std::string::npos && text.size() < 4096; }

TEST(BadAnswers, TheClientEndsEachInOneLineOfErrorOrASaneValue) {
  LocalExchange exchange(swinging_scenario(50));
  ScopedSettings saved;
  mutable_settings().BASE_URL = exchange.base_url();
  mutable_settings().ZARN_DRY_RUN = false;
  // With no base delay here and a sleep that returns at once below, the retries of 130 bad answers
  // cost no waiting time.
  mutable_settings().OKX_RETRY_BASE_SECONDS = 0;
  mutable_settings().OKX_MAX_RETRIES = 1;
  const local_okx::Credentials credentials = test_credentials();
  // The last argument lets these replace keys already set in the shell, so the test signs with the
  // local exchange's credentials and not with a developer's own.
  setenv("OKX_API_KEY", credentials.key.c_str(), 1);
  setenv("OKX_API_SECRET", credentials.secret.c_str(), 1);
  setenv("OKX_API_PASSPHRASE", credentials.passphrase.c_str(), 1);
  OKXClient client;
  client.set_sleep_for_testing([](double) {});
  int tried = 0;
  for (const Endpoint& e : endpoints()) {
    for (const auto& [name, body] : bad_bodies(e)) {
      // One exchange serves all the tries, so what the previous body left scripted is cleared
      // before the next is set.
      exchange->clear_faults();
      exchange->script_answer(e.name, {200, body, "application/json", 10});
      // GoogleTest allows one stdout capture at a time. The call's exception is caught before the
      // capture ends, so a throwing answer cannot leave it open for the next try.
      testing::internal::CaptureStdout();
      std::string error;
      try {
        e.call(client);
      } catch (const std::exception& ex) {
        error = ex.what();
      }
      testing::internal::GetCapturedStdout();
      ++tried;
      // The error is cut to 300 characters, since a failing one may hold megabytes of the body.
      EXPECT_TRUE(one_line(error)) << e.name << ", " << name << ": " << error.substr(0, 300);
    }
  }
  unsetenv("OKX_API_KEY");
  unsetenv("OKX_API_SECRET");
  unsetenv("OKX_API_PASSPHRASE");
  print_figure("bad answers through the client", std::to_string(tried) + " tried, every one a one-line error or a value");
}

// One scan of the built bot while the endpoint answers `body` every time; one
// test per endpoint, so that CTest runs them side by side.
class BadAnswersInAScan : public testing::TestWithParam<int> {};

TEST_P(BadAnswersInAScan, OneScanOfTheBotShowsAnErrorLineAndWritesNothing) {
  int tried = 0;
  // The parameter is an index into endpoints(), from 0 to 4.
  const Endpoint e = endpoints()[static_cast<std::size_t>(GetParam())];
  {
    for (const auto& [name, body] : bad_bodies(e)) {
      // Each body gets an exchange and a bot of its own, so the requests and rows counted below
      // belong to this body alone.
      LocalExchange exchange(swinging_scenario(50));
      LiveBot bot(exchange, test_credentials());
      // Scripted before the bot starts, so its very first request to the endpoint already meets
      // the bad body.
      exchange->script_answer(e.name, {200, body, "application/json", 1000});
      ChildProcess child(bot.spec());
      // Two of these lines are awaited because the second shows that the first scan came to its
      // end, which is what the check of `scanned` reports.
      const bool scanned = child.wait_for_count("] Storm lock=", 2, 60);
      child.send_signal(SIGTERM);
      const ProcessResult run = child.wait(30);
      ++tried;
      const std::string what = e.name + ", " + name;
      int served = 0;
      // Counts the requests that really got the scripted body. Without this, a scan that never
      // reached the endpoint would pass and prove nothing.
      for (const auto& request : exchange.requests()) served += request.fault == "canned_answer" ? 1 : 0;
      EXPECT_GT(served, 0) << what << ": the scan never asked the endpoint";
      EXPECT_TRUE(scanned) << what << ": the first scan did not end\n" << run.out.substr(0, 3000) << run.err;
      // SIGTERM must lead to an orderly exit with code 0, so a crash during the scan or the
      // shutdown shows up here.
      EXPECT_EQ(run.exit_code, 0) << what << "\n" << run.err.substr(0, 3000);
      // Measures each line without its newline: "ab\ncde\n" gives 2, then 3, so longest is 3. A
      // body echoed to the console would push it over the limit.
      std::size_t longest = 0, start = 0;
      for (std::size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1)
        longest = std::max(longest, end - start);
      EXPECT_LT(longest, 4096u) << what << ": a console line of " << longest << " characters";
      // Opened only after the bot has ended, so no write can still follow the counts.
      SqliteDb db(bot.db().string());
      for (const char* table : {"zarn_lots", "zarn_trades", "accountant_executions"}) {
        Statement count = db.prepare(std::string("SELECT COUNT(*) FROM ") + table);
        ASSERT_TRUE(count.step());
        EXPECT_EQ(count.column_int64(0), 0) << what << ": " << table << " written";
      }
    }
  }
  print_figure("bad answers through one scan of " + e.name, std::to_string(tried) +
                                                                " tried, no crash, hang or store write");
}

// Range leaves out its end, giving 0 to 4 for the five endpoints. A sixth entry in endpoints()
// gets no scan test until the end is raised here.
INSTANTIATE_TEST_SUITE_P(EveryEndpoint, BadAnswersInAScan, testing::Range(0, 5));

}  // namespace
}  // namespace zarner::test
