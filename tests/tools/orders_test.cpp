// The local exchange's account: balances, market orders in cash mode filling
// at the market price with the fee in the coin received, order scripts, and
// the refusals of placement and query.
#include <gtest/gtest.h>

#include "support/local_exchange.h"

namespace zarner::test {
namespace {

using nlohmann::json;

// One instrument at 2000 USDT, fee 0.1 %, 1000 USDT and 2 ETH.
std::string account_scenario() {
  // The balances are given once as text and once as a number, so both forms are exercised. With no
  // start given, the market stands at 2000, and the second price is reached only when something
  // steps the clock.
  return json{{"fee_rate", 0.001},
              {"balances", {{"USDT", "1000"}, {"ETH", 2}}},
              {"clock", {{"driver", "ETH-USDT"}}},
              {"instruments", json::array({{{"instId", "ETH-USDT"}, {"prices", json::array({2000, 2500})}}})}}
      .dump();
}

// An exchange with the account scenario and a client that signs its requests. Tests create a fresh
// one where balances or scripts must not carry over, and reach into exchange_ to set state or read
// it without a request.
class Account {
 public:
  Account() : client_(exchange_.base_url()) {}

  // The headers are computed from the same method, target and body that are sent. A body must
  // therefore be turned into text once and passed on unchanged, with any query string kept in the
  // target.
  HttpAnswer signed_call(const std::string& method, const std::string& target, const std::string& body = "") {
    return http_call(client_, method, target, body, signed_headers(method, target, body, test_credentials()));
  }
  // Places a market order in cash mode. The size is text because a JSON number is refused, and its
  // unit depends on the side when tgt is empty: a buy of "100" spends 100 USDT, a sell of "0.5"
  // gives up 0.5 ETH.
  HttpAnswer order(const std::string& side, const std::string& sz, const std::string& cl_ord_id = "",
                   const std::string& tgt = "") {
    json body = {{"instId", "ETH-USDT"}, {"tdMode", "cash"}, {"side", side}, {"ordType", "market"}, {"sz", sz}};
    // Empty optional arguments leave their field out of the body altogether, so the exchange's
    // defaults apply.
    if (!tgt.empty()) body["tgtCcy"] = tgt;
    if (!cl_ord_id.empty()) body["clOrdId"] = cl_ord_id;
    return signed_call("POST", "/api/v5/trade/order", body.dump());
  }
  // The key is "ordId" or "clOrdId". A query can move a scripted order on to its next state, so
  // calling it once more than needed changes what later calls see.
  json query(const std::string& key, const std::string& id) {
    return signed_call("GET", "/api/v5/trade/order?instId=ETH-USDT&" + key + "=" + id).json;
  }
  json details() { return signed_call("GET", "/api/v5/account/balance").json["data"][0]["details"]; }

  // The exchange is declared before the client because members are built in this order and the
  // client needs its address. They are destroyed in reverse, so the client goes first.
  LocalExchange exchange_{account_scenario()};
  httplib::Client client_;
};

// The exchange sends amounts as text. Reading the value as a string throws for a JSON number, and
// the conversion throws for "", so a field that may be empty has to be checked before it comes
// here.
double num(const json& text) { return std::stod(text.get<std::string>()); }

TEST(LocalExchangeAccount, BalanceAnswerHasOkxsShape) {
  Account account;
  // A zero balance is set on purpose, to show that it does not appear among the details.
  account.exchange_->set_balance("BTC", 0.0);
  const auto answer = account.signed_call("GET", "/api/v5/account/balance");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.json["code"], "0");
  const json& row = answer.json["data"][0];
  EXPECT_EQ(row["totalEq"], "5000");  // 1000 USDT + 2 ETH at 2000
  ASSERT_EQ(row["details"].size(), 2u);  // the zero BTC is left out
  for (const json& d : row["details"]) {
    for (const char* field : {"ccy", "eq", "cashBal", "availBal", "availEq", "frozenBal"})
      EXPECT_TRUE(d[field].is_string()) << field;
    EXPECT_TRUE(d["collateralEnabled"].is_boolean());
  }
  // The filter is in lower case while the answer carries "ETH", so currency names are matched
  // without regard to case.
  const auto filtered = account.signed_call("GET", "/api/v5/account/balance?ccy=eth");
  ASSERT_EQ(filtered.json["data"][0]["details"].size(), 1u);
  EXPECT_EQ(filtered.json["data"][0]["details"][0]["ccy"], "ETH");
  EXPECT_EQ(filtered.json["data"][0]["details"][0]["cashBal"], "2");
}

TEST(LocalExchangeAccount, MarketOrdersFillAtThePriceWithTheFeeInTheCoinReceived) {
  // The fee is negative, as the record reports it, and the balances are those after the order has
  // filled.
  struct Case {
    std::string side, sz, tgt;
    double fill_qty, usdt_after, eth_after, fee;
    std::string fee_ccy;
  };
  // At 2000, the buy of 100 USDT yields 0.05 ETH, and 0.1 % of that, 0.00005 ETH, is held back.
  // The sell of 0.5 ETH brings 1000 USDT less 1. The last two rows use tgtCcy to reverse the unit
  // of the size: buying 0.1 ETH costs 200 USDT, and selling for 500 USDT takes 0.25 ETH.
  const std::vector<Case> cases = {
      {"buy", "100.00", "", 0.05, 900.0, 2.0 + 0.05 - 0.00005, -0.00005, "ETH"},
      {"sell", "0.5", "", 0.5, 1000.0 + 1000.0 - 1.0, 1.5, -1.0, "USDT"},
      {"buy", "0.1", "base_ccy", 0.1, 800.0, 2.0 + 0.1 - 0.0001, -0.0001, "ETH"},
      {"sell", "500", "quote_ccy", 0.25, 1000.0 + 500.0 - 0.5, 1.75, -0.5, "USDT"},
  };
  for (const auto& c : cases) {
    // Each case starts from the untouched balances, since the expected amounts are counted from
    // 1000 USDT and 2 ETH.
    Account account;
    const auto placed = account.order(c.side, c.sz, "zarn" + c.side + "1", c.tgt);
    ASSERT_EQ(placed.json["code"], "0") << placed.body;
    const json& item = placed.json["data"][0];
    EXPECT_EQ(item["sCode"], "0");
    EXPECT_EQ(item["clOrdId"], "zarn" + c.side + "1");
    const json record = account.query("ordId", item["ordId"].get<std::string>())["data"][0];
    EXPECT_EQ(record["state"], "filled");
    EXPECT_NEAR(num(record["accFillSz"]), c.fill_qty, 1e-12);
    EXPECT_EQ(record["avgPx"], "2000");
    EXPECT_EQ(record["fillPx"], "2000");
    EXPECT_NEAR(num(record["fee"]), c.fee, 1e-12);
    EXPECT_EQ(record["feeCcy"], c.fee_ccy);
    // The size comes back exactly as written, so "100.00" keeps its zeros.
    EXPECT_EQ(record["sz"], c.sz);
    EXPECT_NEAR(account.exchange_->balance("USDT"), c.usdt_after, 1e-9);
    EXPECT_NEAR(account.exchange_->balance("ETH"), c.eth_after, 1e-12);
  }
}

TEST(LocalExchangeAccount, OrderScriptsShapeWhatQueriesSee) {
  using local_okx::OrderScript;
  struct Case {
    std::string name;
    OrderScript script;
    std::vector<std::string> states;  // one per query
    double final_fill;                // ETH filled as seen by the last query
    double usdt_after;
  };
  // A count in a script is the number of queries that still see the working state. The order
  // filled at once gets 100 / 2000 = 0.05 ETH, while the one live twice gets 100 / 2500 = 0.04. A
  // part of 0.4 spends 40 USDT for 0.02 ETH, which leaves 960.
  const std::vector<Case> cases = {
      {"at once", OrderScript::filled_at_once(), {"filled", "filled"}, 0.05, 900.0},
      // The fill comes when the order turns final, at the price of that moment.
      {"live twice", OrderScript::live_then_filled(2), {"live", "live", "filled", "filled"}, 0.04, 900.0},
      {"partly then canceled", OrderScript::partly_filled_then_canceled(0.4, 1), {"partially_filled", "canceled"},
       0.02, 960.0},
      {"canceled unfilled", OrderScript::canceled_unfilled(), {"canceled"}, 0.0, 1000.0},
      {"never final", OrderScript::never_final(), {"live", "live", "live"}, 0.0, 1000.0},
  };
  for (const auto& c : cases) {
    Account account;
    // The script has to be in place before the order, which takes it up when it is placed.
    account.exchange_->script_orders({c.script});
    const auto placed = account.order("buy", "100", "cid1");
    ASSERT_EQ(placed.json["code"], "0") << c.name;
    // The price moves after placement but before the queries, which tells a fill at the later
    // price from one at the price of placement.
    if (c.name == "live twice") account.exchange_->advance(1);  // 2500 when it fills
    json record;
    // Each query uses up one step of the script, so there is exactly one per expected state.
    for (std::size_t q = 0; q < c.states.size(); ++q) {
      record = account.query("clOrdId", "cid1")["data"][0];
      EXPECT_EQ(record["state"], c.states[q]) << c.name << " query " << q;
    }
    EXPECT_NEAR(num(record["accFillSz"]), c.final_fill, 1e-12) << c.name;
    // The average price is empty exactly when nothing was filled.
    EXPECT_EQ(record["avgPx"] == "", c.final_fill == 0.0) << c.name;
    // The balance includes frozen money: the order that stays live still shows 1000 here, while
    // 100 of it counts as frozen below.
    EXPECT_NEAR(account.exchange_->balance("USDT"), c.usdt_after, 1e-9) << c.name;
    // Nothing stays frozen once the order is final; a working order keeps its 100.
    const json usdt = account.details()[1];
    // This guards the fixed index above, which relies on ETH being listed before USDT.
    EXPECT_EQ(usdt["ccy"], "USDT");
    EXPECT_NEAR(num(usdt["frozenBal"]), c.name == "never final" ? 100.0 : 0.0, 1e-9) << c.name;
  }
}

TEST(LocalExchangeAccount, PlacementRefusalsComeAsCodeOneWithTheReason) {
  struct Case {
    std::string name;
    json body;
    std::string s_code;
  };
  // This order would be accepted as it stands, so a refusal below is due to the field a case
  // changes.
  const json base = {{"instId", "ETH-USDT"}, {"tdMode", "cash"}, {"side", "buy"}, {"ordType", "market"}, {"sz", "10"}};
  // Copies the valid order and replaces one field, or two when key2 is given. Selling too much
  // needs both, as the side and the size change together.
  auto with = [&](const std::string& key, const json& value, const std::string& key2 = "", const json& value2 = {}) {
    json b = base;
    b[key] = value;
    if (!key2.empty()) b[key2] = value2;
    return b;
  };
  // The sizes sit just past what is allowed: 1000.01 against a balance of 1000, and an identifier
  // of 33 characters. Selling 2.5 ETH exceeds the 2 held.
  const std::vector<Case> cases = {
      {"unknown instrument", with("instId", "DOGE-USDT"), "51001"},
      {"margin mode", with("tdMode", "cross"), "51000"},
      {"limit order", with("ordType", "limit"), "51000"},
      {"zero size", with("sz", "0"), "51000"},
      {"size as a number", with("sz", 10), "51000"},
      {"clOrdId with a dash", with("clOrdId", "zarn-buy"), "51000"},
      {"clOrdId of 33", with("clOrdId", std::string(33, 'a')), "51000"},
      {"more than the balance", with("sz", "1000.01"), "51008"},
      {"selling more than held", with("side", "sell", "sz", "2.5"), "51008"},
  };
  Account account;
  for (const auto& c : cases) {
    // The bodies go out directly because the order helper fixes the very fields that these cases
    // vary.
    const auto answer = account.signed_call("POST", "/api/v5/trade/order", c.body.dump());
    // A refused order is still a successful HTTP exchange. The outer code only says that the
    // operation failed, and the reason stands in the sCode of the row.
    EXPECT_EQ(answer.status, 200) << c.name;
    EXPECT_EQ(answer.json["code"], "1") << c.name;
    EXPECT_EQ(answer.json["msg"], "All operations failed") << c.name;
    EXPECT_EQ(answer.json["data"][0]["sCode"], c.s_code) << c.name << ": " << answer.body;
    EXPECT_EQ(answer.json["data"][0]["ordId"], "") << c.name;
  }
  // One account went through all the refusals, so an unchanged balance shows that none of them
  // took money.
  EXPECT_EQ(account.exchange_->balance("USDT"), 1000.0);
  // A body that cannot be parsed is refused earlier, with HTTP status 400 and an outer code of its
  // own.
  const auto not_json = account.signed_call("POST", "/api/v5/trade/order", "{\"instId\":");
  EXPECT_EQ(not_json.status, 400);
  EXPECT_EQ(not_json.json["code"], "50002");
}

TEST(LocalExchangeAccount, ClientOrderIdsAreUniqueOnlyAmongOpenOrders) {
  Account account;
  // The script keeps the first order open until it has been queried once, which leaves time to try
  // its identifier again.
  account.exchange_->script_orders({local_okx::OrderScript::live_then_filled(1)});
  const auto first = account.order("buy", "10", "same1");
  ASSERT_EQ(first.json["code"], "0");
  EXPECT_EQ(account.order("buy", "10", "same1").json["data"][0]["sCode"], "51016");
  // These two queries are needed as steps: the first uses up the live answer and the second finds
  // the order filled, which frees the identifier for the next order.
  EXPECT_EQ(account.query("clOrdId", "same1")["data"][0]["state"], "live");
  EXPECT_EQ(account.query("clOrdId", "same1")["data"][0]["state"], "filled");
  const auto again = account.order("buy", "20", "same1");
  ASSERT_EQ(again.json["code"], "0");
  // A shared clOrdId gives the latest order; ordId wins over clOrdId.
  EXPECT_EQ(account.query("clOrdId", "same1")["data"][0]["ordId"], again.json["data"][0]["ordId"]);
  const std::string first_id = first.json["data"][0]["ordId"];
  // By now the shared clOrdId alone would give the second order, so getting the first one back
  // shows that ordId decides.
  const auto both = account.signed_call("GET", "/api/v5/trade/order?instId=ETH-USDT&ordId=" + first_id + "&clOrdId=same1");
  EXPECT_EQ(both.json["data"][0]["ordId"], first_id);
  // The second target uses a real order id with another instrument, so both have to match for an
  // order to be found.
  const std::vector<std::string> unknown = {"/api/v5/trade/order?instId=ETH-USDT&ordId=1",
                                            "/api/v5/trade/order?instId=BTC-USDT&ordId=" + first_id};
  for (const auto& target : unknown) {
    const auto missing = account.signed_call("GET", target);
    EXPECT_EQ(missing.status, 200);
    EXPECT_EQ(missing.json["code"], "51603") << target;
    EXPECT_TRUE(missing.json["data"].empty());
  }
}

}  // namespace
}  // namespace zarner::test
