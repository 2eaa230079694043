// What the local exchange answers to requests it cannot route or read: every
// refusal carries a JSON body that names the error (OKX's form under /api/),
// without echoing the credentials in the request headers; answers a route makes
// on purpose (canned answers, faults) still go out exactly as scripted.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "raw_connection.h"
#include "support/local_exchange.h"

namespace zarner::test {
namespace {

using namespace std::chrono_literals;
using local_okx::CannedAnswer;
using local_okx::Fault;
using local_okx::FaultKind;

// Credentials a refusal must not echo.
const std::string kKey = "key-7f3a91", kPassphrase = "pass-9b1c44";

// A request line, the usual headers with the credentials, more header lines
// (each ending in \r\n) and a body.
std::string request(const std::string& line, const std::string& extra = "", const std::string& body = "") {
  // The empty line after `extra` ends the head. No length is added for the body, so a caller that
  // passes one also states its framing in `extra`.
  return line + "\r\nHost: 127.0.0.1\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\nOK-ACCESS-KEY: " + kKey +
         "\r\nOK-ACCESS-PASSPHRASE: " + kPassphrase + "\r\n" + extra + "\r\n" + body;
}

// Sends each malformed or unroutable request on its own connection and checks status, content
// type, error text and that neither credential comes back.
TEST(LocalExchangeRefusals, EachNamesItsErrorInAJsonBody) {
  struct Case {
    std::string name;
    std::string bytes;
    int status;
    std::string text;  // a part of the error's text
  };
  // Chunk sizes are hexadecimal, so the "zz" sent with this header cannot be read as one.
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  // The expected status depends on how far the request gets: an unknown path under GET or PUT
  // gives 404, while TRACE, an unknown method or a broken request line gives 400. The long line
  // carries 9000 letters against the limit of 8192. \xEF\xBF\xBD is U+FFFD in UTF-8, the
  // replacement character expected where the request had the invalid byte %FF.
  const std::vector<Case> cases = {
      {"unknown control route", request("GET /control/nothing HTTP/1.1"), 404,
       "no route for GET /control/nothing"},
      {"unknown route with a body", request("PUT /control/foo HTTP/1.1", "Content-Length: 2\r\n", "{}"), 404,
       "no route for PUT /control/foo"},
      {"method without routes", request("TRACE /control/log HTTP/1.1"), 400, "no route for TRACE /control/log"},
      {"unknown method", request("FOO /control/log HTTP/1.1"), 400, "could not be read"},
      {"request line of two words", request("GET /control/log"), 400, "could not be read"},
      {"unknown HTTP version", request("GET /control/log HTTP/2.0"), 400, "could not be read"},
      {"request line too long", request("GET /control/" + std::string(9000, 'a') + " HTTP/1.1"), 414,
       "longer than 8192 bytes"},
      {"malformed chunks", request("POST /control/advance HTTP/1.1", chunked, "zz\r\n\r\n"), 400,
       "the request body could not be read"},
      {"bad range", request("GET /control/log HTTP/1.1", "Range: bytes=zz\r\n"), 416, "range"},
      {"path not UTF-8", request("PUT /control/%FF%FE HTTP/1.1", "Content-Length: 0\r\n"), 404,
       "no route for PUT /control/"},
      {"instrument not UTF-8", request("GET /control/price?instId=%FF HTTP/1.1"), 400,
       "unknown instrument \xEF\xBF\xBD"},
      // Under /api/ in OKX's form.
      {"unrouted method under /api/", request("PUT /api/v5/trade/order HTTP/1.1", "Content-Length: 2\r\n", "{}"),
       404, "no route for PUT /api/v5/trade/order"},
      {"malformed chunks under /api/", request("POST /api/v5/trade/order HTTP/1.1", chunked, "zz\r\n\r\n"),
       400, "the request body could not be read"},
  };
  // One exchange takes all the cases, so a refusal that damaged it would show in a later case or
  // in the ticker call at the end.
  LocalExchange exchange;
  for (const auto& c : cases) {
    RawConnection connection(exchange.port());
    const auto sent = std::chrono::steady_clock::now();
    connection.send(c.bytes);
    const auto answer = connection.read_answer();
    ASSERT_TRUE(answer) << c.name << ": no answer";
    // The bound is far below the server's read timeout, so a refusal that came only after waiting
    // for more input fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 500ms) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name << " " << answer->body;
    EXPECT_EQ(answer->header("Content-Type"), "application/json") << c.name;
    // With exceptions off, a body that is not JSON parses to a discarded value, which is_object()
    // rejects with the case's name.
    const auto body = nlohmann::json::parse(answer->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << c.name << " " << answer->body;
    // The space before the slash ties the match to the start of the request target. It selects the
    // form to expect: "msg" and "code" under /api/, "error" elsewhere.
    const bool api = c.bytes.find(" /api/") != std::string::npos;
    const std::string text = api ? body.value("msg", "") : body.value("error", "");
    EXPECT_NE(text.find(c.text), std::string::npos) << c.name << " " << answer->body;
    if (api) {
      // In this form the code is the HTTP status as text, such as "404".
      EXPECT_EQ(body.value("code", ""), std::to_string(c.status)) << c.name;
    }
    EXPECT_EQ(answer->body.find(kKey), std::string::npos) << c.name;
    EXPECT_EQ(answer->body.find(kPassphrase), std::string::npos) << c.name;
  }
  // The exchange serves on after all of them.
  httplib::Client client(exchange.base_url());
  EXPECT_EQ(http_call(client, "GET", "/api/v5/market/ticker?instId=BTC-USDT").json["code"], "0");
}

// httplib waits for the rest of such a body until its read timeout (5 s)
// passes: the client might still be sending it.
TEST(LocalExchangeRefusals, ABodyShorterThanItsLengthIsRefusedInJsonWhenTheReadTimesOut) {
  LocalExchange exchange;
  // Taken before the request, since advancing the exchange could move this price.
  const double before = exchange->current_price("ETH-USDT");
  RawConnection connection(exchange.port());
  // The body is 9 bytes of the 40 announced, so the server goes on waiting for the other 31.
  connection.send(request("POST /control/advance HTTP/1.1", "Content-Length: 40\r\n", R"({"steps":)"));
  // The default limit of 3 s would give up before the server's timeout of 5 s.
  const auto answer = connection.read_answer(10s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_EQ(answer->header("Content-Type"), "application/json");
  EXPECT_EQ(answer->body, R"({"error":"the request body could not be read"})");
  EXPECT_EQ(exchange->current_price("ETH-USDT"), before) << "the cut request must not act";
}

// Scripts one answer or fault per case, sends one request for it and compares the status, body,
// length and type that arrive. An empty body must stay empty here, even with an error status.
TEST(LocalExchangeRefusals, AnswersScriptedOnPurposeGoOutUntouched) {
  struct Case {
    std::string name;
    std::function<void(local_okx::Exchange&)> script;
    std::optional<int> status;  // none: the connection closes without an answer
    std::string body;
    std::string content_type;
  };
  // The scripts are keyed by method and path alone; the request below appends the query and the
  // version to the same text.
  const std::string ticker = "GET /api/v5/market/ticker";
  // The lambdas hold `ticker` by reference, so it has to outlive this table.
  const std::vector<Case> cases = {
      {"canned 500 with no body",
       [&](auto& ex) { ex.script_answer(ticker, CannedAnswer{500, "", "application/json"}); }, 500, "",
       "application/json"},
      {"canned 404 with no body", [&](auto& ex) { ex.script_answer(ticker, CannedAnswer{404, "", "text/plain"}); }, 404,
       "", "text/plain"},
      {"canned 400 with no body and no type", [&](auto& ex) { ex.script_answer(ticker, CannedAnswer{400, "", ""}); },
       400, "", ""},
      {"canned 503 with a text", [&](auto& ex) { ex.script_answer(ticker, CannedAnswer{503, "busy", "text/plain"}); },
       503, "busy", "text/plain"},
      {"html_500", [&](auto& ex) { ex.script_fault(ticker, Fault{FaultKind::html_500}); }, 500,
       "<html><head><title>500 Internal Server Error</title></head><body>"
       "<h1>500 Internal Server Error</h1></body></html>",
       "text/html"},
      {"close_connection", [&](auto& ex) { ex.script_fault(ticker, Fault{FaultKind::close_connection}); },
       std::nullopt, "", ""},
      {"drop_answer", [&](auto& ex) { ex.script_fault(ticker, Fault{FaultKind::drop_answer}); }, std::nullopt, "",
       ""},
  };
  LocalExchange exchange;
  for (const auto& c : cases) {
    c.script(exchange.exchange());
    // A new connection per case, because some of the faults end theirs.
    RawConnection connection(exchange.port());
    connection.send(request(ticker + "?instId=BTC-USDT HTTP/1.1"));
    if (!c.status) {
      // A timeout with the connection still open fails here as well, not only an unexpected byte.
      EXPECT_TRUE(connection.closes_without_sending()) << c.name;
      continue;
    }
    const auto answer = connection.read_answer();
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, *c.status) << c.name;
    EXPECT_EQ(answer->body, c.body) << c.name;
    // The header must be present even for an empty body, as "0"; for "busy" it is "4".
    EXPECT_EQ(answer->header("Content-Length"), std::to_string(c.body.size())) << c.name;
    // header() gives "" for an absent header, so the case without a type passes when none is sent.
    EXPECT_EQ(answer->header("Content-Type"), c.content_type) << c.name;
  }
}

}  // namespace
}  // namespace zarner::test
