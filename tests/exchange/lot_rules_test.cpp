// The pair's lot size and minimum size: the exact decimals they are read as,
// every form of instruments answer that gives no usable rules, and when the
// client asks OKX for them (once, again after a refusal for the size, again
// after an answer without rules), over a real connection to a canned server.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "canned_server.h"
#include "exchange/lot_rules.h"
#include "private_client.h"

namespace zarner {
namespace {

using test::error_of;

// ExactDecimal{units, decimals} stands for units divided by 10^decimals. Zeros at the end of a
// fraction are dropped, so "0.0010" is {1, 3}, but those of a whole number stay, so "10" is {10,
// 0}. An exponent is worked into the two figures: "2.5E+2" becomes {250, 0}.
TEST(ExactDecimals, ReadPositiveDecimalTextsExactly) {
  struct Case {
    std::string text;
    std::optional<ExactDecimal> value;
    std::string shown;  // decimal_text of the value
  };
  // The rows without a value fix the edges of the grammar: no sign, no blanks, a digit on both
  // sides of the point, and nothing that amounts to zero. The largest and finest accepted values
  // stand beside refused ones just past them, so a changed limit shows up here.
  const std::vector<Case> cases = {
      {"0.000001", ExactDecimal{1, 6}, "0.000001"},
      {"0.00000001", ExactDecimal{1, 8}, "0.00000001"},
      {"0.0010", ExactDecimal{1, 3}, "0.001"},
      {"10", ExactDecimal{10, 0}, "10"},
      {"0.5", ExactDecimal{5, 1}, "0.5"},
      {"1.25", ExactDecimal{125, 2}, "1.25"},
      {"007.50", ExactDecimal{75, 1}, "7.5"},
      {"1e-8", ExactDecimal{1, 8}, "0.00000001"},
      {"2.5E+2", ExactDecimal{250, 0}, "250"},
      {"1000000000000000000", ExactDecimal{1000000000000000000ULL, 0}, "1000000000000000000"},
      {"0.000000000000000000000000000001", ExactDecimal{1, 30}, "0.000000000000000000000000000001"},
      {"0", std::nullopt, ""},
      {"0.000", std::nullopt, ""},
      {"-0.001", std::nullopt, ""},
      {"+0.001", std::nullopt, ""},
      {" 0.001", std::nullopt, ""},
      {"0.001 ", std::nullopt, ""},
      {"", std::nullopt, ""},
      {".5", std::nullopt, ""},
      {"5.", std::nullopt, ""},
      {"0x10", std::nullopt, ""},
      {"1e", std::nullopt, ""},
      {"1e99999", std::nullopt, ""},
      {"nan", std::nullopt, ""},
      {"inf", std::nullopt, ""},
      {"1,5", std::nullopt, ""},
      {"1000000000000000001", std::nullopt, ""},     // beyond 10^18 units
      {"0.0000000000000000000000000000001", std::nullopt, ""},  // finer than 30 decimals
  };
  for (const Case& c : cases) {
    const std::optional<ExactDecimal> value = read_exact_decimal(c.text);
    // Two empty optionals compare equal, so this line also checks the texts that must be refused.
    EXPECT_EQ(value, c.value) << c.text;
    if (value) {
      // The text written back is the plain form and not the input: "007.50" returns as "7.5" and
      // "1e-8" as "0.00000001".
      EXPECT_EQ(decimal_text(*value), c.shown) << c.text;
    }
  }
}

// One instruments answer as OKX sends it, around the given row fields.
std::string instruments(const std::string& rows) { return R"({"code":"0","msg":"","data":[)" + rows + "]}"; }

// The fields are spliced between fixed ones, so a caller passes comma-separated pairs without a
// comma at either end. The default is a tradable row; a case replaces the whole group to leave out
// or spoil a single field.
std::string sol_row(const std::string& fields = R"("lotSz":"0.000001","minSz":"0.001","state":"live")") {
  return R"({"baseCcy":"SOL","instId":"SOL-USDT","instType":"SPOT",)" + fields + R"(,"quoteCcy":"USDT"})";
}

// server_ must be declared before client_, whose initializer asks it for its address. Each test
// gets a new fixture, so neither kept rules nor the request log carry over from one test to the
// next.
class RulesAnswers : public ::testing::Test {
 protected:
  test::CannedServer server_;
  test::PrivateClient client_{server_.base_url()};
};

TEST_F(RulesAnswers, OnlyTheLiveRowOfThePairWithTwoPositiveFiguresGivesRules) {
  // A case expects either rules or an error, never both: error is empty exactly where rules has a
  // value.
  struct Case {
    std::string body;
    std::optional<LotRules> rules;
    std::string error;  // when there are no rules
  };
  const std::string of = "OKX instrument SOL-USDT ";
  // Also the beginning of the longer message for answers that do hold rows, but none with this
  // exact instId; the comparison heeds letter case, so "sol-usdt" is another pair.
  const std::string no_row = "OKX instruments of SOL-USDT hold no row of SOL-USDT";
  // In LotRules the lot size comes first, then the minimum size: "0.000001" and "0.001" give {{1,
  // 6}, {1, 3}}. Figures must be JSON strings, so the bare number 0.000001 is refused although its
  // value would do. Messages quote a string and show other types bare, which is why that number
  // appears as 1e-06 and a boolean as True or False.
  const std::vector<Case> cases = {
      {instruments(sol_row()), LotRules{{1, 6}, {1, 3}}, ""},
      // OKX's whole row, captured from the live API.
      {R"({"code":"0","msg":"","data":[{"auctionEndTime":"","baseCcy":"SOL","ctMult":"","ctType":"","ctVal":"",)"
       R"("ctValCcy":"","expTime":"","instFamily":"","instId":"SOL-USDT","instType":"SPOT","lever":"10",)"
       R"("listTime":"1611907686000","lotSz":"0.000001","maxIcebergSz":"999999999999.0000000000000000",)"
       R"("maxLmtAmt":"20000000","maxLmtSz":"999999999999","maxMktAmt":"1000000","maxMktSz":"1000000",)"
       R"("maxStopSz":"1000000","maxTriggerSz":"999999999999.0000000000000000",)"
       R"("maxTwapSz":"999999999999.0000000000000000","minSz":"0.001","optType":"","quoteCcy":"USDT",)"
       R"("ruleType":"normal","settleCcy":"","state":"live","stk":"","tickSz":"0.01","uly":""}]})",
       LotRules{{1, 6}, {1, 3}}, ""},
      {instruments(sol_row(R"("lotSz":"0.0001","minSz":"10","state":"live")")), LotRules{{1, 4}, {10, 0}}, ""},
      // The pair's row among others is found; the others do not count.
      {instruments(R"({"instId":"ETH-USDT","lotSz":"x","state":"suspend"},)" + sol_row()), LotRules{{1, 6}, {1, 3}},
       ""},
      // The answer says nothing of the pair.
      {R"({"code":"0","msg":"","data":[]})", std::nullopt, no_row},
      {R"({"code":"0","msg":"","data":null})", std::nullopt, no_row},
      {R"({"code":"0","msg":""})", std::nullopt, no_row},
      {R"({"code":"0","data":{"instId":"SOL-USDT"}})", std::nullopt, no_row},
      {instruments(R"(["SOL-USDT","0.000001"])"), std::nullopt, no_row + ", only rows of other pairs"},
      {instruments(R"({"instId":"ETH-USDT","lotSz":"0.000001","minSz":"0.0001","state":"live"})"), std::nullopt,
       no_row + ", only rows of other pairs"},
      {instruments(R"({"instId":"sol-usdt","lotSz":"0.000001","minSz":"0.001","state":"live"})"), std::nullopt,
       no_row + ", only rows of other pairs"},
      {instruments(R"({"lotSz":"0.000001","minSz":"0.001","state":"live"})"), std::nullopt,
       no_row + ", only rows of other pairs"},
      // Two rows of the pair say two things, even when they agree.
      {instruments(sol_row() + "," + sol_row()), std::nullopt,
       "OKX instruments of SOL-USDT hold SOL-USDT more than once"},
      // A pair that cannot be traded.
      {instruments(sol_row(R"("lotSz":"0.000001","minSz":"0.001","state":"suspend")")), std::nullopt,
       of + "cannot be traded: its state is 'suspend'"},
      {instruments(sol_row(R"("lotSz":"0.000001","minSz":"0.001","state":"preopen")")), std::nullopt,
       of + "cannot be traded: its state is 'preopen'"},
      {instruments(sol_row(R"("lotSz":"0.000001","minSz":"0.001","state":"LIVE")")), std::nullopt,
       of + "cannot be traded: its state is 'LIVE'"},
      {instruments(sol_row(R"("lotSz":"0.000001","minSz":"0.001","state":true)")), std::nullopt,
       of + "cannot be traded: its state is True"},
      {instruments(sol_row(R"("lotSz":"0.000001","minSz":"0.001")")), std::nullopt, of + "has no state"},
      {instruments(sol_row(R"("lotSz":"0.000001","minSz":"0.001","state":"")")), std::nullopt, of + "has no state"},
      // Figures missing, of another type, or no positive finite number.
      {instruments(sol_row(R"("minSz":"0.001","state":"live")")), std::nullopt, of + "has no lotSz"},
      {instruments(sol_row(R"("lotSz":null,"minSz":"0.001","state":"live")")), std::nullopt, of + "has no lotSz"},
      {instruments(sol_row(R"("lotSz":"","minSz":"0.001","state":"live")")), std::nullopt, of + "has no lotSz"},
      {instruments(sol_row(R"("lotSz":0.000001,"minSz":"0.001","state":"live")")), std::nullopt,
       of + "has a bad lotSz: 1e-06"},
      {instruments(sol_row(R"("lotSz":["0.000001"],"minSz":"0.001","state":"live")")), std::nullopt,
       of + "has a bad lotSz: ['0.000001']"},
      {instruments(sol_row(R"("lotSz":"0","minSz":"0.001","state":"live")")), std::nullopt,
       of + "has a bad lotSz: '0'"},
      {instruments(sol_row(R"("lotSz":"-0.000001","minSz":"0.001","state":"live")")), std::nullopt,
       of + "has a bad lotSz: '-0.000001'"},
      {instruments(sol_row(R"("lotSz":"nan","minSz":"0.001","state":"live")")), std::nullopt,
       of + "has a bad lotSz: 'nan'"},
      {instruments(sol_row(R"("lotSz":"inf","minSz":"0.001","state":"live")")), std::nullopt,
       of + "has a bad lotSz: 'inf'"},
      {instruments(sol_row(R"("lotSz":"1e-400","minSz":"0.001","state":"live")")), std::nullopt,
       of + "has a bad lotSz: '1e-400'"},
      {instruments(sol_row(R"("lotSz":" 0.000001","minSz":"0.001","state":"live")")), std::nullopt,
       of + "has a bad lotSz: ' 0.000001'"},
      {instruments(sol_row(R"("lotSz":"0.000001","state":"live")")), std::nullopt, of + "has no minSz"},
      {instruments(sol_row(R"("lotSz":"0.000001","minSz":"-1","state":"live")")), std::nullopt,
       of + "has a bad minSz: '-1'"},
      {instruments(sol_row(R"("lotSz":"0.000001","minSz":false,"state":"live")")), std::nullopt,
       of + "has a bad minSz: False"},
      // Not the answer of a request that succeeded.
      {R"({"code":"51001","msg":"Instrument ID doesn't exist.","data":[]})", std::nullopt,
       "OKX public API error: {'code': '51001', 'msg': \"Instrument ID doesn't exist.\", 'data': []}"},
      {"busy", std::nullopt, "OKX public API returned non-JSON HTTP 200: busy"},
  };
  for (const Case& c : cases) {
    server_.answer({200, c.body, {}});
    test::PrivateClient client(server_.base_url());  // a fresh client keeps no rules yet
    std::optional<LotRules> rules;
    // When lot_rules throws, the assignment never happens and rules stays empty, so the next line
    // also proves that a failed answer yields nothing.
    EXPECT_EQ(error_of([&] { rules = client->lot_rules("SOL-USDT"); }), c.error) << c.body;
    EXPECT_EQ(rules, c.rules) << c.body;
  }
  // A public request: the pair's instrument asked for, no credential sent.
  EXPECT_EQ(server_.targets().back(), "/api/v5/public/instruments?instType=SPOT&instId=SOL-USDT");
  // Holds both when no such header was recorded and when each recorded value is empty.
  for (const std::string& key : server_.header_values("OK-ACCESS-KEY")) EXPECT_EQ(key, "");
  for (const std::string& pass : server_.header_values("OK-ACCESS-PASSPHRASE")) EXPECT_EQ(pass, "");
}

// The passphrase is chosen to be a well-formed decimal, so the first two rows would pass as
// ordinary figures if the client did not compare them with its credentials. The third row puts the
// API key where the state belongs.
TEST(RulesAnswersWithEchoes, AFigureOrStateThatHoldsACredentialIsNoneAndIsNeverShown) {
  local_okx::Credentials credentials = test::test_credentials();
  credentials.passphrase = "0.000001";
  test::CannedServer server;
  test::PrivateClient client(server.base_url(), credentials);
  const std::string echoed = credentials.key;
  const std::vector<std::string> echoes = {
      R"("lotSz":"0.000001","minSz":"0.001","state":"live")",
      R"("lotSz":"0.0001","minSz":"0.000001","state":"live")",
      R"("lotSz":"0.0001","minSz":"0.001","state":")" + echoed + R"(")",
  };
  // One client can serve all the rows because none of them yields rules; had one been accepted,
  // the next call would be answered from what was kept and the new row never read.
  for (const std::string& fields : echoes) {
    server.answer({200, instruments(sol_row(fields)), {}});
    const std::string error = error_of([&] { client->lot_rules("SOL-USDT"); });
    EXPECT_NE(error, "") << fields;
    // The masked text must stand in the message, so the error has to come from the echoed field
    // and not from some unrelated failure.
    EXPECT_NE(error.find("'***'"), std::string::npos) << error;
    EXPECT_EQ(error.find("0.000001"), std::string::npos) << error;
    EXPECT_EQ(error.find(echoed), std::string::npos) << error;
  }
}

// The steps build on each other through one client and one request log: a failed answer, a good
// one, a kept one, then a series of refused sales. Moving a step changes the counts expected after
// it.
TEST_F(RulesAnswers, AreAskedOnceKeptAndAskedAgainAfterARefusalForTheSize) {
  // Counts over the whole log since the test began. rfind with position 0 matches only at the
  // start of the target, so the sale orders sent in between are not counted.
  const auto asked = [&] {
    int n = 0;
    for (const std::string& target : server_.targets()) n += target.rfind("/api/v5/public/instruments", 0) == 0;
    return n;
  };
  // An answer without rules is not kept: the next sale asks again.
  server_.answer({200, R"({"code":"0","msg":"","data":[]})", {}});
  EXPECT_NE(error_of([&] { client_->lot_rules("SOL-USDT"); }), "");
  server_.answer({200, instruments(sol_row()), {}});
  EXPECT_EQ(client_->lot_rules("SOL-USDT"), (LotRules{{1, 6}, {1, 3}}));
  // One request for the answer without rules and one for the answer with them.
  EXPECT_EQ(asked(), 2);
  // Kept for the run: what OKX answers now is not asked.
  server_.answer({200, instruments(sol_row(R"("lotSz":"0.0001","minSz":"0.1","state":"live")")), {}});
  // The server now offers other figures, so getting the old ones back shows that they were kept,
  // apart from what the count says.
  EXPECT_EQ(client_->lot_rules("SOL-USDT"), (LotRules{{1, 6}, {1, 3}}));
  EXPECT_EQ(asked(), 2);

  struct Refusal {
    std::string body;
    bool asks_again;
  };
  // Builds a refusal in which the outer code is only the general "1" and the reason stands in the
  // sCode of the order's own entry.
  const auto refusal = [](const std::string& s_code) {
    return R"({"code":"1","data":[{"clOrdId":"","ordId":"","sCode":")" + s_code +
           R"(","sMsg":"refused","tag":"","ts":"1754837511941"}],"msg":"All operations failed"})";
  };
  // The reason counts whether it stands in sCode or in the outer code, and as a string or a
  // number. It must match exactly, though: "51121 " with a blank at its end leaves the rules in
  // place.
  const std::vector<Refusal> refusals = {
      {refusal("51121"), true},  // not a multiple of the lot size
      {refusal("51020"), true},  // below the minimum size
      {R"({"code":"51121","msg":"Order quantity must be a multiple of the lot size.","data":[]})", true},
      {R"({"code":"1","data":[{"sCode":51121,"sMsg":"refused"}],"msg":"All operations failed"})", true},
      {R"({"code":"1","data":[{"sCode":"51121 ","sMsg":"refused"}],"msg":"All operations failed"})", false},
      {R"({"code":"1","data":[{"sMsg":"refused"}],"msg":"All operations failed"})", false},
      {refusal("51008"), false},  // another refusal says nothing of the size
      {R"({"code":"50113","msg":"Invalid Sign"})", false},
  };
  // A running total, since the client goes from one refusal to the next with whatever it kept: it
  // starts at 2, the first four rows raise it to 6, and the other four leave it there.
  int expected_asks = asked();
  for (const Refusal& r : refusals) {
    server_.answer({200, r.body, {}});
    EXPECT_THROW(client_->market_sell_base("SOL-USDT", "0.029468"), OkxApiError) << r.body;
    // The canned answer has to be swapped between the two calls: the sale must meet the refusal,
    // and a renewed question must meet a usable row.
    server_.answer({200, instruments(sol_row(R"("lotSz":"0.0001","minSz":"0.1","state":"live")")), {}});
    const LotRules rules = client_->lot_rules("SOL-USDT");
    expected_asks += r.asks_again ? 1 : 0;
    EXPECT_EQ(asked(), expected_asks) << r.body;
    if (r.asks_again) {
      // "0.0001" and "0.1" read as {1, 4} and {1, 1}. For the first refusal this differs from the
      // rules kept until then, so it shows that they were replaced; for the later ones the figures
      // are the same and the count alone tells.
      EXPECT_EQ(rules, (LotRules{{1, 4}, {1, 1}})) << r.body;
    }
  }
  // A refusal for another pair's size keeps this pair's rules.
  server_.answer({200, refusal("51121"), {}});
  // Rules are dropped by pair: the same code that made the client ask again above now concerns
  // ETH-USDT, so the SOL-USDT lookup below adds no request.
  EXPECT_THROW(client_->market_sell_base("ETH-USDT", "0.0294685"), OkxApiError);
  client_->lot_rules("SOL-USDT");
  EXPECT_EQ(asked(), expected_asks);
}

// The size accepted for a sale is narrower than what read_exact_decimal takes: "1e-6" has an
// exponent and is refused here, though the reader accepts "1e-8".
TEST_F(RulesAnswers, ASaleSizeThatIsNoPlainPositiveDecimalIsNeverSent) {
  for (const std::string size : {"", "0", "0.000", "-0.5", "1e-6", ".5", "5.", "0.5 ", "1.2.3", "nan", "0,5"}) {
    // Only the beginning of the message is compared; what follows it may vary with the size.
    EXPECT_EQ(error_of([&] { client_->market_sell_base("SOL-USDT", size); })
                  .rfind("OKX sale size must be a decimal number above 0: ", 0),
              0u)
        << size;
  }
  // No request of any kind may have reached the server, so the size has to be checked before the
  // client sends anything.
  EXPECT_TRUE(server_.targets().empty());
}

}  // namespace
}  // namespace zarner
