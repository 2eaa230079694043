// The local exchange's instrument rows (GET /api/v5/public/instruments): their
// fields, the lot rules from the scenario or the pair's defaults, the refusals,
// and lot rules changed while the exchange runs.
#include <gtest/gtest.h>

#include "support/local_exchange.h"

namespace zarner::test {
namespace {

using nlohmann::json;

// The six pairs with OKX's rules, one other pair, and one with its own rules.
std::string pairs_scenario() {
  json instruments = json::array();
  // The row test compares answers by position, so this order matters. With a start of 1, each of
  // these pairs stands at 11, with one step left to 12.
  for (const char* inst : {"BTC-USDT", "ETH-USDT", "SOL-USDT", "OKB-USDT", "TON-USDT", "DOGE-USDT", "XRP-USDT"})
    instruments.push_back({{"instId", inst}, {"prices", json::array({10, 11, 12})}});
  // The trailing zero of "0.10" shows whether a given text is echoed or reformatted. Both rules
  // are given, so neither falls back to a default.
  instruments.push_back({{"instId", "ADA-USDC"}, {"prices", json::array({0.5})}, {"lotSz", "0.10"}, {"minSz", "5"}});
  // The "*" driver lets a ticker request for any pair step the clock, which makes an unwanted step
  // visible as a changed price. The start time comes back as each row's listTime, and the ETH
  // balance covers the sell orders.
  return json{{"start", 1},
              {"start_ts", 1700000040000},
              {"clock", {{"driver", "*"}}},
              {"balances", {{"USDT", "1000"}, {"ETH", "1"}}},
              {"instruments", instruments}}
      .dump();
}

// An empty query drops the "?" as well, so the bare path is requested with no parameters at all.
HttpAnswer instruments(httplib::Client& client, const std::string& query) {
  return http_call(client, "GET", "/api/v5/public/instruments" + (query.empty() ? "" : "?" + query));
}

TEST(LocalExchangeInstruments, RowsCarryOkxsFieldsAsTextsWithEachPairsLotRules) {
  LocalExchange exchange(pairs_scenario());
  httplib::Client client(exchange.base_url());
  const auto answer = instruments(client, "instType=SPOT");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.json["code"], "0");
  EXPECT_EQ(answer.json["msg"], "");
  // These names are checked together with the row's size, so a missing field and an unexpected
  // extra one both fail.
  const std::vector<std::string> fields = {
      "auctionEndTime", "baseCcy",  "ctMult",   "ctType",       "ctVal",     "ctValCcy",  "expTime",
      "instFamily",     "instId",   "instType", "lever",        "listTime",  "lotSz",     "maxIcebergSz",
      "maxLmtAmt",      "maxLmtSz", "maxMktAmt", "maxMktSz",    "maxStopSz", "maxTriggerSz", "maxTwapSz",
      "minSz",          "optType",  "quoteCcy", "ruleType",     "settleCcy", "state",     "stk",
      "tickSz",         "uly"};
  struct Row {
    std::string inst, base, quote, lot_sz, min_sz;
  };
  const std::vector<Row> rows = {
      {"BTC-USDT", "BTC", "USDT", "0.00000001", "0.00001"}, {"ETH-USDT", "ETH", "USDT", "0.000001", "0.0001"},
      {"SOL-USDT", "SOL", "USDT", "0.000001", "0.001"},     {"OKB-USDT", "OKB", "USDT", "0.000001", "0.1"},
      {"TON-USDT", "TON", "USDT", "0.0001", "0.1"},         {"DOGE-USDT", "DOGE", "USDT", "0.000001", "10"},
      {"XRP-USDT", "XRP", "USDT", "0.00000001", "0.00000001"},
      // Given texts are shown exactly as given, trailing zero too.
      {"ADA-USDC", "ADA", "USDC", "0.10", "5"},
  };
  ASSERT_EQ(answer.json["data"].size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Rows are matched by index, so the answer has to keep the scenario's order of instruments.
    const json& row = answer.json["data"][i];
    EXPECT_EQ(row.size(), fields.size()) << rows[i].inst;
    for (const auto& field : fields) {
      // This has to stop the test: reading a missing key from a const json object is undefined
      // behaviour, so the next line may run only once the field is known to exist.
      ASSERT_TRUE(row.contains(field)) << rows[i].inst << " " << field;
      EXPECT_TRUE(row[field].is_string()) << rows[i].inst << " " << field;
    }
    EXPECT_EQ(row["instId"], rows[i].inst);
    EXPECT_EQ(row["instType"], "SPOT");
    EXPECT_EQ(row["baseCcy"], rows[i].base);
    EXPECT_EQ(row["quoteCcy"], rows[i].quote);
    EXPECT_EQ(row["lotSz"], rows[i].lot_sz) << rows[i].inst;
    EXPECT_EQ(row["minSz"], rows[i].min_sz) << rows[i].inst;
    EXPECT_EQ(row["state"], "live");
    EXPECT_EQ(row["ruleType"], "normal");
    // The listing time is the scenario's start_ts, written as a text like the other fields.
    EXPECT_EQ(row["listTime"], "1700000040000");
    // Contract fields don't apply to spot pairs, yet they are present as empty texts and not left
    // out.
    EXPECT_EQ(row["ctVal"], "");
  }
}

TEST(LocalExchangeInstruments, QueriesAndTheirRefusals) {
  struct Case {
    std::string query;
    int status;
    std::string code, msg;
    std::size_t rows;
  };
  const std::string unknown = "Instrument ID, Instrument ID code or Spread ID doesn't exist.";
  const std::string no_type = "Parameter instType can not be empty.", bad_type = "Parameter instType error";
  // A missing or empty instType gives 50014 and an unknown one 51000, both with status 400 even
  // when a valid instId is sent along. An instId that matches no pair, including one in lower
  // case, gives 51001 with status 200. A known type without pairs gives an empty list, and OPTION
  // with a spot pair's id does so too instead of 51001.
  const std::vector<Case> cases = {
      {"instType=SPOT", 200, "0", "", 8},
      {"instType=SPOT&instId=ETH-USDT", 200, "0", "", 1},
      {"instId=ADA-USDC&instType=SPOT", 200, "0", "", 1},
      {"instType=SPOT&instId=", 200, "0", "", 8},  // an empty instId asks for every row
      {"instType=SPOT&instId=ETH-USDC", 200, "51001", unknown, 0},
      {"instType=SPOT&instId=eth-usdt", 200, "51001", unknown, 0},
      {"", 400, "50014", no_type, 0},
      {"instType=", 400, "50014", no_type, 0},
      {"instId=ETH-USDT", 400, "50014", no_type, 0},
      {"instType=spot", 400, "51000", bad_type, 0},
      {"instType=PERP&instId=ETH-USDT", 400, "51000", bad_type, 0},
      // The exchange has spot pairs only.
      {"instType=MARGIN", 200, "0", "", 0},
      {"instType=SWAP", 200, "0", "", 0},
      {"instType=FUTURES", 200, "0", "", 0},
      {"instType=OPTION&instId=ETH-USDT", 200, "0", "", 0},
  };
  LocalExchange exchange(pairs_scenario());
  httplib::Client client(exchange.base_url());
  for (const auto& c : cases) {
    const auto answer = instruments(client, c.query);
    EXPECT_EQ(answer.status, c.status) << c.query;
    EXPECT_EQ(answer.json["code"], c.code) << c.query;
    EXPECT_EQ(answer.json["msg"], c.msg) << c.query;
    // A json null also has size 0, so without this check a null "data" would pass the cases that
    // expect no rows.
    ASSERT_TRUE(answer.json["data"].is_array()) << c.query;
    EXPECT_EQ(answer.json["data"].size(), c.rows) << c.query;
  }
  // The table checks row counts; this shows that the single row is the pair that was asked for.
  EXPECT_EQ(instruments(client, "instType=SPOT&instId=ETH-USDT").json["data"][0]["instId"], "ETH-USDT");
}

TEST(LocalExchangeInstruments, AreServedThroughTheFaultsAndTheLogWithoutMovingTheClock) {
  LocalExchange exchange(pairs_scenario());  // the clock steps on every ticker request
  httplib::Client client(exchange.base_url());
  // The price stands at 11 and any step would make it 12, so equality after the three requests
  // proves that the clock stood still.
  const double before = exchange->current_price("ETH-USDT");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(instruments(client, "instType=SPOT").json["code"], "0");
  EXPECT_EQ(exchange->current_price("ETH-USDT"), before);

  // The fault is used up by one request: the next call gets the 429 and the one after it is free
  // for the canned answer.
  exchange->script_fault("GET /api/v5/public/instruments", {local_okx::FaultKind::http_429});
  EXPECT_EQ(instruments(client, "instType=SPOT").status, 429);
  // The canned lotSz is a number, which the exchange's own rows never carry, so the body must have
  // come from the script.
  exchange->script_answer("/api/v5/public/instruments", {200, R"({"code":"0","data":[{"lotSz":1}]})"});
  EXPECT_EQ(instruments(client, "instType=SPOT").json["data"][0]["lotSz"], 1);
  // Both scripted answers are spent, so the eight scenario rows are back.
  EXPECT_EQ(instruments(client, "instType=SPOT").json["data"].size(), 8u);

  // The log holds three plain answers, the 429, the canned answer and a last plain one, in that
  // order. Faulted requests are logged too, which is why indexes 3 and 4 carry a fault name.
  const auto log = exchange.requests("/api/v5/public/instruments");
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].target, "/api/v5/public/instruments?instType=SPOT");
  EXPECT_EQ(log[0].status, 200);
  EXPECT_EQ(log[3].fault, "http_429");
  EXPECT_EQ(log[4].fault, "canned_answer");
  EXPECT_EQ(log[5].fault, "");
  // The ticker still moves it.
  http_call(client, "GET", "/api/v5/market/ticker?instId=ETH-USDT");
  // One ticker request takes the price from 11 to 12, the last price of the path.
  EXPECT_EQ(exchange->current_price("ETH-USDT"), 12.0);
}

TEST(LocalExchangeInstruments, LotRulesChangedWhileRunningShowInTheNextAnswerAndHoldForNewOrders) {
  LocalExchange exchange(pairs_scenario());
  httplib::Client client(exchange.base_url());
  // Each call sends a new request, so a check sees the rules in force at that moment.
  auto row = [&](const std::string& inst) {
    return instruments(client, "instType=SPOT&instId=" + inst).json["data"][0];
  };
  // Returns the sCode of a market sale. No tgtCcy is sent, so sz counts ETH and is measured
  // directly against the lot and the minimum. The same body text is signed and sent.
  auto sell = [&](const std::string& sz) {
    const std::string body =
        json{{"instId", "ETH-USDT"}, {"tdMode", "cash"}, {"side", "sell"}, {"ordType", "market"}, {"sz", sz}}.dump();
    return http_call(client, "POST", "/api/v5/trade/order", body,
                     signed_headers("POST", "/api/v5/trade/order", body, test_credentials()))
        .json["data"][0]["sCode"];
  };
  EXPECT_EQ(row("ETH-USDT")["lotSz"], "0.000001");
  EXPECT_EQ(sell("0.0015"), "0");

  // The lot carries a trailing zero to show that rules set at run time are echoed as given, like
  // those of a scenario.
  exchange->set_lot_rules("ETH-USDT", "0.0010", "0.002");
  EXPECT_EQ(row("ETH-USDT")["lotSz"], "0.0010");
  EXPECT_EQ(row("ETH-USDT")["minSz"], "0.002");
  EXPECT_EQ(row("BTC-USDT")["lotSz"], "0.00000001") << "other pairs keep theirs";
  // 0.0015 is one and a half lots of 0.001 and also below the minimum of 0.002. The code 51121
  // shows that the lot is checked first.
  EXPECT_EQ(sell("0.0015"), "51121");
  // 0.001 is exactly one lot, so the minimum alone refuses it; 0.002 below is two lots and meets
  // the minimum exactly.
  EXPECT_EQ(sell("0.001"), "51020");
  EXPECT_EQ(sell("0.002"), "0");

  // The control interface sets them too; refusals leave the rules as they were.
  EXPECT_EQ(http_call(client, "POST", "/control/lot_rules", R"({"instId":"ETH-USDT","lotSz":"0.5","minSz":"1"})").status,
            200);
  EXPECT_EQ(row("ETH-USDT")["lotSz"], "0.5");
  // In turn: no minSz, a lotSz that is a number and not a text, a lot of zero, and a pair the
  // scenario doesn't have.
  for (const std::string body : {R"({"instId":"ETH-USDT","lotSz":"0.1"})", R"({"instId":"ETH-USDT","lotSz":0.1,"minSz":"1"})",
                                 R"({"instId":"ETH-USDT","lotSz":"0","minSz":"1"})",
                                 R"({"instId":"LTC-USDT","lotSz":"0.1","minSz":"1"})"})
    EXPECT_EQ(http_call(client, "POST", "/control/lot_rules", body).status, 400) << body;
  EXPECT_EQ(row("ETH-USDT")["lotSz"], "0.5");

  // Either text can cause the refusal. Zero, signs, exponents, spaces, an empty text and a point
  // without digits after it are refused, and so are 19 decimal places or 19 whole digits.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"0", "1"},  {"-0.1", "1"}, {"0.1", "abc"}, {"", "1"},   {"1e-3", "1"},
      {"0.1", "0.000"}, {"5.", "1"}, {" 0.1", "1"}, {"0.0000000000000000001", "1"}, {"1234567890123456789", "1"},
  };
  for (const auto& [lot_sz, min_sz] : bad) {
    EXPECT_THROW(exchange->set_lot_rules("ETH-USDT", lot_sz, min_sz), std::runtime_error) << lot_sz << " " << min_sz;
  }
  EXPECT_THROW(exchange->set_lot_rules("LTC-USDT", "0.1", "1"), std::runtime_error);
  // Eighteen places and eighteen whole digits are still accepted, one fewer than the refused texts
  // above.
  EXPECT_NO_THROW(exchange->set_lot_rules("ETH-USDT", "0.000000000000000001", "123456789012345678"));
  // This number is above 2^53, so a round trip through a double could not be relied on to return
  // every digit.
  EXPECT_EQ(row("ETH-USDT")["minSz"], "123456789012345678");

  // A new scenario brings the scenario's rules back.
  exchange->load_scenario_text(pairs_scenario());
  EXPECT_EQ(row("ETH-USDT")["lotSz"], "0.000001");
}

TEST(LocalExchangeInstruments, AnOrderWorkingWhenTheRulesChangeFillsInTheLotItWasPlacedWith) {
  LocalExchange exchange(pairs_scenario());
  // The order answers "live" to one query and is filled at the next, which leaves time to change
  // the rules in between.
  exchange->script_orders({local_okx::OrderScript::live_then_filled(1)});
  httplib::Client client(exchange.base_url());
  // The target is signed with its query string, so the signed text and the requested one must be
  // the same.
  auto signed_call = [&](const std::string& method, const std::string& target, const std::string& body = "") {
    return http_call(client, method, target, body, signed_headers(method, target, body, test_credentials()));
  };
  const std::string body =
      R"({"instId":"ETH-USDT","tdMode":"cash","side":"buy","ordType":"market","sz":"100","clOrdId":"w1"})";
  ASSERT_EQ(signed_call("POST", "/api/v5/trade/order", body).json["code"], "0");
  // With a lot of 1 the fill would be 9, so the result below tells the old lot from the new one.
  exchange->set_lot_rules("ETH-USDT", "1", "1");
  const std::string query = "/api/v5/trade/order?instId=ETH-USDT&clOrdId=w1";
  // This query uses up the order's one live answer; the identical query after it sees the fill.
  EXPECT_EQ(signed_call("GET", query).json["data"][0]["state"], "live");
  const json record = signed_call("GET", query).json["data"][0];
  EXPECT_EQ(record["state"], "filled");
  EXPECT_EQ(record["accFillSz"], "9.090909");  // 100 at 11, in steps of 0.000001
}

}  // namespace
}  // namespace zarner::test
