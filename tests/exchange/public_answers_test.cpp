// How the client reads exchange answers that the local exchange never sends:
// every code, status and odd candle or ticker row, served by a canned HTTP
// server on 127.0.0.1 to the real client over a real connection.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "canned_server.h"
#include "common/errors.h"
#include "common/platform.h"
#include "exchange/okx_client.h"
#include "support/temp_dir.h"

namespace zarner {
namespace {

using test::CannedAnswer;
using test::CannedServer;

// Points a real OKXClient at a canned server, so that parsing, error texts and URLs are checked
// through actual HTTP exchanges. A typical test sets an answer on server_, calls the client, and
// compares the result or the error text with its table row; the targets recorded by the server
// show what was requested. Tests that set no answer rely on the server's default one being
// accepted. GoogleTest builds a new fixture for each test, so answers and recorded targets do not
// carry over from one test to the next.
class PublicAnswers : public ::testing::Test {
 protected:
  // Runs after client_ has been built, which works because the client looks up BASE_URL when it
  // makes a call, not when it is constructed.
  PublicAnswers() { settings_->BASE_URL = server_.base_url(); }

  // The error text of `call`, or "" when it succeeded.
  template <typename Call>
  std::string error_of(Call call) {
    try {
      // Only an ExchangeError becomes text. An exception of an unrelated type leaves the helper
      // and fails the test, so a wrong error type cannot pass as a wrong message.
      call();
    } catch (const ExchangeError& e) {
      return e.what();
    }
    return "";
  }

  // The order of these three members matters: the server is built first and destroyed last, so it
  // outlives the client that holds connections to it, and the settings stay in force for the
  // client's whole life.
  CannedServer server_;
  test::ScopedSettings settings_;
  OKXClient client_;
};

// Splices `data` in as raw JSON, not as a quoted string, so a case can pass null or malformed
// rows: envelope("[]") gives {"code":"0","msg":"","data":[]}.
std::string envelope(const std::string& data) { return R"({"code":"0","msg":"","data":)" + data + "}"; }

// The code counts as zero only as the string "0" or the integer 0; 0.0, false, null, "" and " 0"
// are refused, as is a missing code. Errors quote a parsed answer with single quotes, None and
// False. Text that is not JSON is quoted raw, with line breaks turned into spaces and a cut at 300
// characters, so 400 x's come back as 300.
TEST_F(PublicAnswers, ReturnsTheWholeDocumentOnlyForCodeZero) {
  struct Case {
    std::string body;
    std::string error;  // "" when the document comes back whole
  };
  const std::vector<Case> cases = {
      {R"({"msg":"","code":"0","data":[{"x":"1"}],"extra":true})", ""},
      {R"({"code":0,"data":[]})", ""},
      {R"({"code":"51000","data":[]})", "OKX public API error: {'code': '51000', 'data': []}"},
      {R"({"data":[]})", "OKX public API error: {'data': []}"},
      {R"({"code":null})", "OKX public API error: {'code': None}"},
      {R"({"code":""})", "OKX public API error: {'code': ''}"},
      {R"({"code":" 0"})", "OKX public API error: {'code': ' 0'}"},
      {R"({"code":0.0})", "OKX public API error: {'code': 0.0}"},
      {R"({"code":false})", "OKX public API error: {'code': False}"},
      {R"([{"code":"0"}])", "OKX public API answer is not an object: [{'code': '0'}]"},
      {R"("0")", "OKX public API answer is not an object: '0'"},
      {"<html>\n<body>busy</body></html>", "OKX public API returned non-JSON HTTP 200: <html> <body>busy</body></html>"},
      {"", "OKX public API returned non-JSON HTTP 200: "},
      {std::string(400, 'x'), "OKX public API returned non-JSON HTTP 200: " + std::string(300, 'x')},
      // A number whose digits are not all zero never reads as 0; one too
      // large for a double is no JSON this client reads.
      {R"({"code":"0","data":[{"last":1e-400}]})",
       "OKX public API answer holds a number that reads as 0 though its digits are not: 1e-400"},
      {R"({"code":"0","data":[[0.00000,-2.5E-999]]})",
       "OKX public API answer holds a number that reads as 0 though its digits are not: -2.5E-999"},
      {R"({"code":"0","data":[{"last":1e400}]})",
       R"(OKX public API returned non-JSON HTTP 200: {"code":"0","data":[{"last":1e400}]})"},
      {R"({"code":"0","data":[{"last":0.0,"x":-0e-400}]})", ""},
  };
  for (const auto& c : cases) {
    server_.answer({200, c.body, {}});
    AnswerDocument answer;
    const std::string error = error_of([&] { answer = client_.public_get("/api/v5/market/ticker"); });
    EXPECT_EQ(error, c.error) << c.body;
    if (c.error.empty()) {
      // Both sides are dumped from parsed documents, so spacing in the body does not matter, while
      // a dropped field such as "extra" would show.
      EXPECT_EQ(answer.dump(), AnswerDocument::parse(c.body).dump()) << "keys in arrival order";
    }
  }
}

TEST_F(PublicAnswers, FailsOnAnyStatusOutsideTwoHundredsWhateverTheBody) {
  struct Case {
    int status;
    std::string error;
  };
  // A status error quotes the full URL with its query, so the expected text has to contain the
  // instId parameter too.
  const std::string url = server_.base_url() + "/api/v5/market/ticker?instId=BTC-USDT";
  const std::vector<Case> cases = {
      {404, "OKX HTTP 404 error: GET " + url},
      {503, "OKX HTTP 503 error: GET " + url},
      {429, "OKX HTTP 429 error: GET " + url},
      {400, "OKX HTTP 400 error: GET " + url},
      {599, "OKX HTTP 599 error: GET " + url},
  };
  for (const auto& c : cases) {
    // The body is a valid answer with code "0", so the call can fail only because of its status; a
    // client that read the body first would return normally here.
    server_.answer({c.status, envelope("[]"), {}});
    EXPECT_EQ(error_of([&] { client_.public_get("/api/v5/market/ticker", QueryMap{{"instId", "BTC-USDT"}}); }),
              c.error);
  }
}

TEST_F(PublicAnswers, DoesNotFollowARedirect) {
  // The redirect points back at the same server: a followed redirect would
  // show as a second request there.
  const std::string url = server_.base_url() + "/api/v5/market/ticker";
  for (int status : {301, 302, 307, 308}) {
    server_.answer({status, envelope("[]"), {{"Location", server_.base_url() + "/api/v5/market/candles"}}});
    // The server's list of targets grows over the whole loop, so the check compares against the
    // count before this call, not against 1.
    const std::size_t seen = server_.targets().size();
    EXPECT_EQ(error_of([&] { client_.public_get("/api/v5/market/ticker"); }),
              "OKX HTTP " + std::to_string(status) + " redirect not followed: GET " + url);
    EXPECT_EQ(server_.targets().size(), seen + 1);
    EXPECT_EQ(server_.targets().back(), "/api/v5/market/ticker");
  }
}

// The base URL and path are joined as they stand: a base ending in "/" gives "//api/v5/...". A
// missing query and an empty one both leave out the "?". In values a space becomes "+" and "/"
// becomes "%2F", and a parameter with an empty value is still sent, as "x=".
TEST_F(PublicAnswers, BuildsTheUrlFromBaseUrlPathAndQuery) {
  struct Case {
    std::string base_suffix;
    std::optional<QueryMap> params;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt, "/api/v5/market/ticker"},
      {"", QueryMap{}, "/api/v5/market/ticker"},
      {"", QueryMap{{"instId", "BTC-USDT"}}, "/api/v5/market/ticker?instId=BTC-USDT"},
      {"", QueryMap{{"instId", "A B/C"}, {"x", ""}}, "/api/v5/market/ticker?instId=A+B%2FC&x="},
      {"/", QueryMap{{"instId", "BTC-USDT"}}, "//api/v5/market/ticker?instId=BTC-USDT"},
  };
  for (const auto& c : cases) {
    // The same client serves all the cases, so each new base URL must take effect on the very next
    // call.
    settings_->BASE_URL = server_.base_url() + c.base_suffix;
    client_.public_get("/api/v5/market/ticker", c.params);
    EXPECT_EQ(server_.targets().back(), c.target);
  }
}

// Only the first row is read, so " 42 " wins over the "1" after it, and blanks around the number
// are allowed. A missing row, a row that is no object and an absent key are reported as no 'last';
// a key that is present but null is a bad price instead. "1e400" is too large for a double and is
// refused like "inf".
TEST_F(PublicAnswers, LastPriceIsAFiniteNumberAboveZero) {
  struct Case {
    std::string data;
    double price;       // when error is ""
    std::string error;
  };
  const std::string no_last = "OKX ticker of BTC-USDT has no 'last'";
  const std::string bad = "OKX ticker of BTC-USDT has a bad last price: ";
  const std::vector<Case> cases = {
      {R"([{"instId":"BTC-USDT","last":"65000.5"}])", 65000.5, ""},
      {R"([{"last":" 42 "},{"last":"1"}])", 42.0, ""},
      {R"([{"last":3.25}])", 3.25, ""},
      {R"([{"last":"1e-05"}])", 1e-05, ""},
      {"[]", 0, no_last},
      {"null", 0, no_last},
      {"[{}]", 0, no_last},
      {R"(["65000"])", 0, no_last},
      {R"([{"last":"0"}])", 0, bad + "'0'"},
      {R"([{"last":"-1.5"}])", 0, bad + "'-1.5'"},
      {R"([{"last":""}])", 0, bad + "''"},
      {R"([{"last":"abc"}])", 0, bad + "'abc'"},
      {R"([{"last":"nan"}])", 0, bad + "'nan'"},
      {R"([{"last":"inf"}])", 0, bad + "'inf'"},
      {R"([{"last":"1e400"}])", 0, bad + "'1e400'"},
      {R"([{"last":null}])", 0, bad + "None"},
      {R"([{"last":0}])", 0, bad + "0"},
  };
  for (const auto& c : cases) {
    server_.answer({200, envelope(c.data), {}});
    // No case expects -1, so a price left unset cannot match by accident.
    double price = -1;
    EXPECT_EQ(error_of([&] { price = client_.last_price("BTC-USDT"); }), c.error) << c.data;
    if (c.error.empty()) {
      EXPECT_EQ(price, c.price) << c.data;
    }
  }
  EXPECT_EQ(server_.targets().back(), "/api/v5/market/ticker?instId=BTC-USDT");
}

// Rows arrive newest first and must be sorted by time stamp, not merely reversed: reversing the
// second case would give the ties at 5 as 3.5, 2.5, 1.5 instead of their arrival order. Column 0
// is the time stamp, which must be a whole number with an optional sign and blanks, and column 4
// is the close. One bad row fails the whole call, even after a good one.
TEST_F(PublicAnswers, CandlesComeBackOldestFirstWithStableTies) {
  using Rows = std::vector<CandleRow>;
  struct Case {
    std::string data;
    Rows rows;          // when error is ""
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"([["3","o","h","l","30","v","vc","vq","0"],["2","o","h","l","20","v","vc","vq","1"],)"
       R"(["1","o","h","l","10","v","vc","vq","1"]])",
       Rows{{1, 10.0}, {2, 20.0}, {3, 30.0}},
       ""},
      // Equal time stamps keep the order in which they arrived.
      {R"([["5","","","","1.5"],["4","","","","9"],["5","","","","2.5"],["5","","","","3.5"]])",
       Rows{{4, 9.0}, {5, 1.5}, {5, 2.5}, {5, 3.5}},
       ""},
      // Rows shorter than five columns are skipped; five columns are enough.
      {R"([["7","1","2","3"],["6","1","2","3","4"],[]])", Rows{{6, 4.0}}, ""},
      {R"([[" 1678928760000 ","","",""," 24323 "],[1678928700000,"","","",24341.5]])",
       Rows{{1678928700000, 24341.5}, {1678928760000, 24323.0}},
       ""},
      {R"([["-2","","","","1"],["+3","","","","1"]])", Rows{{-2, 1.0}, {3, 1.0}}, ""},
      {"[]", Rows{}, ""},
      {"null", Rows{}, ""},
      {R"([["1","","","","1"],["1678928760000.0","","","","1"]])", Rows{},
       "OKX candle of BTC-USDT has a bad ts: '1678928760000.0'"},
      {R"([["1e3","","","","1"]])", Rows{}, "OKX candle of BTC-USDT has a bad ts: '1e3'"},
      {R"([[1.5,"","","","1"]])", Rows{}, "OKX candle of BTC-USDT has a bad ts: 1.5"},
      {R"([["","","","","1"]])", Rows{}, "OKX candle of BTC-USDT has a bad ts: ''"},
      {R"([["1","","","","x"]])", Rows{}, "OKX candle of BTC-USDT has a bad close: 'x'"},
  };
  for (const auto& c : cases) {
    server_.answer({200, envelope(c.data), {}});
    Rows rows;
    // The limit of 2 only goes into the query. The first case answers with three rows and expects
    // all three back, so the client does not trim the answer.
    EXPECT_EQ(error_of([&] { rows = client_.candles("BTC-USDT", "15m", 2); }), c.error) << c.data;
    if (c.error.empty()) {
      EXPECT_EQ(rows, c.rows) << c.data;
    }
  }
  EXPECT_EQ(server_.targets().back(), "/api/v5/market/candles?instId=BTC-USDT&bar=15m&limit=2");
}

TEST_F(PublicAnswers, AConnectionTheServerClosedWhileIdleIsReplaced) {
  // The canned server closes a kept-alive connection after 5 idle seconds,
  // as exchanges do between scans; the next call opens a new one and succeeds.
  client_.public_get("/api/v5/market/ticker");
  // 5.6 seconds of real time, just beyond the server's 5 idle seconds; a shorter sleep would reuse
  // the open connection and test nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(5600));
  EXPECT_NO_THROW(client_.public_get("/api/v5/market/candles"));
  // Comparing the whole list also shows that each call reached the server exactly once.
  EXPECT_EQ(server_.targets(), (std::vector<std::string>{"/api/v5/market/ticker", "/api/v5/market/candles"}));
}

// Exposes the credentials read at construction.
struct CredentialView : OKXClient {
  using OKXClient::api_key;
  using OKXClient::api_passphrase;
  using OKXClient::api_secret;
};

// Needs no server, because the credentials are read from the environment while the client is
// constructed. Blanks, a tab and empty values must come through untrimmed, and empty credentials
// must not make the constructor fail.
TEST(OkxClientCredentials, AreTakenExactlyAndOnlyAtConstruction) {
  struct Case {
    std::string key, secret, passphrase;
  };
  const std::vector<Case> cases = {{"", "", ""}, {" k ", "s\tS", "Pass Phrase "}};
  for (const auto& c : cases) {
    set_env("OKX_API_KEY", c.key);
    set_env("OKX_API_SECRET", c.secret);
    set_env("OKX_API_PASSPHRASE", c.passphrase);
    CredentialView client;
    // Changed after construction on purpose: the key compared below must still be the one the
    // client started with.
    set_env("OKX_API_KEY", "changed later");
    EXPECT_EQ(client.api_key, c.key);
    EXPECT_EQ(client.api_secret, c.secret);
    EXPECT_EQ(client.api_passphrase, c.passphrase);
  }
  // The environment belongs to the whole process, so it is emptied here lest later tests build
  // clients with "changed later" as their key.
  set_env("OKX_API_KEY", "");
  set_env("OKX_API_SECRET", "");
  set_env("OKX_API_PASSPHRASE", "");
}

}  // namespace
}  // namespace zarner
