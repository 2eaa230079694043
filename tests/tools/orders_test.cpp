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
  // One balance is a text and the other a number, as the scenario takes both. With no start given
  // the price is 2000, and one step makes it 2500. Placing and querying orders leaves the clock
  // alone, so tests that need the second price advance it themselves.
  return json{{"fee_rate", 0.001},
              {"balances", {{"USDT", "1000"}, {"ETH", 2}}},
              {"clock", {{"driver", "ETH-USDT"}}},
              {"instruments", json::array({{{"instId", "ETH-USDT"}, {"prices", json::array({2000, 2500})}}})}}
      .dump();
}

// Pairs each standing at one price: {instId, price[, lotSz, minSz]}; fee 0.1 %.
std::string pairs_scenario(const std::vector<std::vector<std::string>>& pairs, const json& balances) {
  json instruments = json::array();
  for (const auto& pair : pairs) {
    // The price is passed on as a text, which the scenario accepts like a number.
    json item = {{"instId", pair[0]}, {"prices", json::array({pair[1]})}};
    // A rule is left out entirely when the pair doesn't name it, because that is what brings in
    // the defaults; an empty text would be refused.
    if (pair.size() > 2) item["lotSz"] = pair[2];
    if (pair.size() > 3) item["minSz"] = pair[3];
    instruments.push_back(item);
  }
  return json{{"fee_rate", 0.001}, {"balances", balances}, {"instruments", instruments}}.dump();
}

// A running exchange with one client, plus helpers that sign every request. Each instance has its
// own balances and orders, so tests create a new one whenever a case must start from known
// amounts.
class Account {
 public:
  // The client takes its address from the exchange, so the exchange has to be running first.
  explicit Account(const std::string& scenario = account_scenario())
      : exchange_(scenario), client_(exchange_.base_url()) {}

  // The signature and the request are built from the same method, target and body; changing one of
  // them for just one of the two calls would break the match.
  HttpAnswer signed_call(const std::string& method, const std::string& target, const std::string& body = "") {
    return http_call(client_, method, target, body, signed_headers(method, target, body, test_credentials()));
  }
  // Optional fields are sent only when given. Without tgtCcy the size of a buy counts USDT and the
  // size of a sale counts ETH.
  HttpAnswer order(const std::string& side, const std::string& sz, const std::string& cl_ord_id = "",
                   const std::string& tgt = "") {
    json body = {{"instId", "ETH-USDT"}, {"tdMode", "cash"}, {"side", side}, {"ordType", "market"}, {"sz", sz}};
    if (!tgt.empty()) body["tgtCcy"] = tgt;
    if (!cl_ord_id.empty()) body["clOrdId"] = cl_ord_id;
    return signed_call("POST", "/api/v5/trade/order", body.dump());
  }
  // Works for any pair and always names the currency of the size, so no case depends on the
  // default for its side.
  HttpAnswer place(const std::string& inst, const std::string& side, const std::string& sz, const std::string& tgt) {
    const json body = {{"instId", inst}, {"tdMode", "cash"}, {"side", side},
                       {"ordType", "market"}, {"sz", sz},  {"tgtCcy", tgt}};
    return signed_call("POST", "/api/v5/trade/order", body.dump());
  }
  // Asking is not neutral: each query counts towards the order's script and can turn a working
  // order final. The key is "ordId" or "clOrdId".
  json query(const std::string& key, const std::string& id) {
    return signed_call("GET", "/api/v5/trade/order?instId=ETH-USDT&" + key + "=" + id).json;
  }
  json details() { return signed_call("GET", "/api/v5/account/balance").json["data"][0]["details"]; }
  // The balance detail of one currency (null when the answer has none).
  json detail(const std::string& ccy) {
    // The loop keeps the array returned by details() alive while it runs, and the match is
    // returned as a copy.
    for (const json& d : details())
      if (d["ccy"] == ccy) return d;
    return nullptr;
  }

  // Members are initialised in the order of declaration, so the exchange must stay above the
  // client that needs its address.
  LocalExchange exchange_;
  httplib::Client client_;
};

// Throws when the value is not a json text, so a field sent as a plain number fails the test
// instead of being read.
double num(const json& text) { return std::stod(text.get<std::string>()); }

TEST(LocalExchangeAccount, BalanceAnswerHasOkxsShape) {
  Account account;
  // Gives the account a currency with nothing in it, to see whether it appears in the answer.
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
  // The currency filter ignores case, unlike instId in the instrument queries.
  const auto filtered = account.signed_call("GET", "/api/v5/account/balance?ccy=eth");
  ASSERT_EQ(filtered.json["data"][0]["details"].size(), 1u);
  EXPECT_EQ(filtered.json["data"][0]["details"][0]["ccy"], "ETH");
  EXPECT_EQ(filtered.json["data"][0]["details"][0]["cashBal"], "2");
}

TEST(LocalExchangeAccount, MarketOrdersFillAtThePriceWithTheFeeInTheCoinReceived) {
  struct Case {
    std::string side, sz, tgt;
    double fill_qty, usdt_after, eth_after, fee;
    std::string fee_ccy;
  };
  // The fee is 0.1 % of what is received and is reported as a negative number. Buying for 100 at
  // 2000 gives 0.05 ETH less 0.00005; selling 0.5 ETH gives 1000 USDT less 1. With tgtCcy the size
  // changes its unit: a buy of 0.1 ETH costs 200 USDT, and a sale for 500 USDT gives up 0.25 ETH.
  const std::vector<Case> cases = {
      {"buy", "100.00", "", 0.05, 900.0, 2.0 + 0.05 - 0.00005, -0.00005, "ETH"},
      {"sell", "0.5", "", 0.5, 1000.0 + 1000.0 - 1.0, 1.5, -1.0, "USDT"},
      {"buy", "0.1", "base_ccy", 0.1, 800.0, 2.0 + 0.1 - 0.0001, -0.0001, "ETH"},
      {"sell", "500", "quote_ccy", 0.25, 1000.0 + 500.0 - 0.5, 1.75, -0.5, "USDT"},
  };
  for (const auto& c : cases) {
    // A new account for each case, since the expected balances all start from 1000 USDT and 2 ETH.
    Account account;
    const auto placed = account.order(c.side, c.sz, "zarn" + c.side + "1", c.tgt);
    ASSERT_EQ(placed.json["code"], "0") << placed.body;
    const json& item = placed.json["data"][0];
    EXPECT_EQ(item["sCode"], "0");
    EXPECT_EQ(item["clOrdId"], "zarn" + c.side + "1");
    // The order is looked up by the id the exchange returned, so the answer to placement and the
    // stored record are checked against each other.
    const json record = account.query("ordId", item["ordId"].get<std::string>())["data"][0];
    EXPECT_EQ(record["state"], "filled");
    EXPECT_NEAR(num(record["accFillSz"]), c.fill_qty, 1e-12);
    EXPECT_EQ(record["avgPx"], "2000");
    EXPECT_EQ(record["fillPx"], "2000");
    EXPECT_NEAR(num(record["fee"]), c.fee, 1e-12);
    EXPECT_EQ(record["feeCcy"], c.fee_ccy);
    // The size comes back as it was sent, so "100.00" keeps its zeros.
    EXPECT_EQ(record["sz"], c.sz);
    EXPECT_NEAR(account.exchange_->balance("USDT"), c.usdt_after, 1e-9);
    EXPECT_NEAR(account.exchange_->balance("ETH"), c.eth_after, 1e-12);
  }
}

TEST(LocalExchangeAccount, MarketOrdersFillWholeLotsAndBuysKeepWhatTheAmountLeavesOver) {
  struct Case {
    std::vector<std::string> pair;  // instId, price[, lotSz]
    std::string side, sz, tgt;
    std::string lot;     // the pair's lotSz, given or its default
    std::string filled;  // accFillSz and fillSz, exactly
  };
  // A quantity is the amount divided by the price, rounded down to whole lots: 100 at 1960 is
  // 0.0510204 and fills as 0.05102, and 100 at 0.7 with a lot of 10 is 142.857 and fills as 140.
  // Sizes in the coin are already whole lots and fill unchanged.
  const std::vector<Case> cases = {
      {{"ETH-USDT", "1960"}, "buy", "100", "quote_ccy", "0.000001", "0.05102"},
      // An exact quotient is a whole number of lots.
      {{"ETH-USDT", "2000"}, "buy", "100.00", "quote_ccy", "0.000001", "0.05"},
      {{"DOGE-USDT", "0.07"}, "buy", "7", "quote_ccy", "0.000001", "100"},  // 7 / 0.07 is 99.99999999999999 in doubles
      {{"SOL-USDT", "147.3"}, "buy", "25", "quote_ccy", "0.000001", "0.169721"},
      {{"BTC-USDT", "65000.5"}, "buy", "100", "quote_ccy", "0.00000001", "0.00153844"},
      {{"DOGE-USDT", "0.08123"}, "buy", "10", "quote_ccy", "0.000001", "123.107226"},
      {{"TON-USDT", "5.37"}, "buy", "50", "quote_ccy", "0.0001", "9.3109"},
      {{"HALF-USDT", "3", "0.5"}, "buy", "10", "quote_ccy", "0.5", "3"},
      {{"TEN-USDT", "0.7", "10"}, "buy", "100", "quote_ccy", "10", "140"},
      {{"ETH-USDT", "1960"}, "buy", "0.05", "base_ccy", "0.000001", "0.05"},
      {{"ETH-USDT", "1960"}, "sell", "0.029468", "base_ccy", "0.000001", "0.029468"},
  };
  for (const auto& c : cases) {
    // The coin is the part before the dash. It names both the balance to set up and the currency
    // of a buy's fee.
    const std::string inst = c.pair[0], coin = inst.substr(0, inst.find('-'));
    const double price = std::stod(c.pair[1]);
    // The account also holds one coin, so the sale has something to sell and a buy's gain is
    // measured from 1.
    Account account(pairs_scenario({c.pair}, {{"USDT", "1000"}, {coin, "1"}}));
    const auto placed = account.place(inst, c.side, c.sz, c.tgt);
    ASSERT_EQ(placed.json["code"], "0") << inst << " " << placed.body;
    const std::string ord_id = placed.json["data"][0]["ordId"];
    const json record =
        account.signed_call("GET", "/api/v5/trade/order?instId=" + inst + "&ordId=" + ord_id).json["data"][0];
    EXPECT_EQ(record["state"], "filled") << inst;
    EXPECT_EQ(record["accFillSz"], c.filled) << inst;
    EXPECT_EQ(record["fillSz"], c.filled) << inst;
    // The exchange is new for each case, so index 0 is the order just placed.
    EXPECT_EQ(account.exchange_->orders()[0]["accFillSz"], c.filled) << inst;
    const double qty = std::stod(c.filled);
    if (c.side == "buy") {
      // What was spent is the quantity at the price, and one lot more would
      // have cost more than the amount sent.
      EXPECT_DOUBLE_EQ(account.exchange_->balance("USDT"), 1000.0 - qty * price) << inst;
      // With base_ccy the size counts coins and says nothing about an amount to stay within, so
      // the two bounds hold for quote_ccy alone.
      if (c.tgt == "quote_ccy") {
        const double lot = std::stod(c.lot);
        // The small allowance covers rounding in doubles: 100 times 0.07 comes out slightly above
        // 7.
        EXPECT_LE(qty * price, std::stod(c.sz) * (1.0 + 1e-12)) << inst;
        // For example, 0.05102 at 1960 costs 99.9992, and one lot more, 0.051021, would cost
        // 100.00116.
        EXPECT_GT((qty + lot) * price, std::stod(c.sz)) << inst;
      }
      // The fee is taken in the coin, so the coin carries more places than a lot.
      EXPECT_DOUBLE_EQ(num(record["fee"]), -qty * 0.001) << inst;
      EXPECT_EQ(record["feeCcy"], coin) << inst;
      EXPECT_DOUBLE_EQ(account.exchange_->balance(coin), 1.0 + (qty - qty * 0.001)) << inst;
    } else {
      // A sale gives up exactly the quantity sold, because its fee is taken from the USDT
      // received.
      EXPECT_DOUBLE_EQ(account.exchange_->balance(coin), 1.0 - qty) << inst;
      EXPECT_DOUBLE_EQ(account.exchange_->balance("USDT"), 1000.0 + (qty * price - qty * price * 0.001)) << inst;
      EXPECT_EQ(record["feeCcy"], "USDT") << inst;
    }
    // Nothing stays frozen once the order has filled.
    for (const json& d : account.details()) EXPECT_EQ(d["frozenBal"], "0") << inst << " " << d["ccy"];
  }
}

TEST(LocalExchangeAccount, PartFillsOfABuyAreWholeLotsAndTheRestIsFreedWhenTheOrderEnds) {
  using local_okx::OrderEnd;
  using local_okx::OrderScript;
  // The frozen amount separates an order that has ended from one still at work; the filled
  // quantity alone would not show whether the rest was given back.
  struct Case {
    std::string name;
    OrderScript script;
    std::string state, filled;
    double frozen_usdt;  // after the order's last query
  };
  // The part filled is a share of the amount, rounded down to lots afterwards: 40 at 1960 is
  // 0.0204081 and becomes 0.020408. The third order fills in full at 2450, where 100 buys
  // 0.0408163 and becomes 0.040816.
  const std::vector<Case> cases = {
      {"0.4 then canceled", OrderScript::partly_filled_then_canceled(0.4), "canceled", "0.020408", 0.0},
      // Half of the 100 filled; the other 50 stay frozen while the order works.
      {"half, never final", {OrderEnd::never, 0, 0.5}, "partially_filled", "0.02551", 50.0},
      // Filled at the price of the query that sees it final (2450).
      {"live, then filled", OrderScript::live_then_filled(1), "filled", "0.040816", 0.0},
  };
  for (const auto& c : cases) {
    json doc = json::parse(pairs_scenario({{"ETH-USDT", "1960"}}, {{"USDT", "1000"}}));
    // A second price is added so that the price at placement and the price at the fill can differ.
    doc["instruments"][0]["prices"] = json::array({1960, 2450});
    doc["clock"] = {{"driver", "ETH-USDT"}};
    Account account(doc.dump());
    account.exchange_->script_orders({c.script});
    ASSERT_EQ(account.order("buy", "100", "part1").json["code"], "0") << c.name;
    // The step has to come after placement and before the queries, so that the fill happens at
    // 2450 and not at 1960.
    if (c.name == "live, then filled") account.exchange_->advance(1);
    json record;
    // Two queries are enough for each script: the first may still see a working order, and the
    // second sees the state expected above.
    for (int q = 0; q < 2; ++q) record = account.query("clOrdId", "part1")["data"][0];
    EXPECT_EQ(record["state"], c.state) << c.name;
    EXPECT_EQ(record["accFillSz"], c.filled) << c.name;
    // The price is read from the record because it differs between the cases.
    const double qty = std::stod(c.filled), price = num(record["avgPx"]);
    EXPECT_DOUBLE_EQ(account.exchange_->balance("USDT"), 1000.0 - qty * price) << c.name;
    const json usdt = account.detail("USDT");
    EXPECT_DOUBLE_EQ(num(usdt["frozenBal"]), c.frozen_usdt) << c.name;
    // What rounding leaves over is available at once. In the half-filled case 0.02551 at 1960
    // costs 49.9996, so with 50 still frozen the available balance is 900.0004, not 900.
    EXPECT_DOUBLE_EQ(num(usdt["availBal"]), 1000.0 - qty * price - c.frozen_usdt) << c.name;
  }
}

TEST(LocalExchangeAccount, SizesInTheBaseCoinMustBeWholeLotsAndSalesAtLeastTheMinimum) {
  struct Case {
    std::string inst, side, sz, tgt, s_code;
  };
  // The two refusals that the table tells apart: 51121 for a size that isn't whole lots, 51020 for
  // one below the minimum.
  const std::string lot = "51121", low = "51020";
  // The lot is checked first, then the minimum, then the balance. So 0.00012 TON fails on its lot
  // although it is also too small, and the huge TEN size ending in 5 fails on its lot although the
  // account could never cover it. A sale sized in USDT is converted before the minimum is applied.
  // A buy sized in USDT has to reach one lot: 0.001 at 2000 is 0.0000005 ETH, half a lot.
  const std::vector<Case> cases = {
      // ETH-USDT: lotSz 0.000001, minSz 0.0001 (the defaults).
      {"ETH-USDT", "sell", "0.0294685", "base_ccy", lot},
      {"ETH-USDT", "sell", "0.029468", "base_ccy", "0"},
      {"ETH-USDT", "sell", "0.0295", "base_ccy", "0"},
      {"ETH-USDT", "sell", "0.02946800", "base_ccy", "0"},
      {"ETH-USDT", "buy", "0.0294685", "base_ccy", lot},
      {"ETH-USDT", "buy", "0.029468", "base_ccy", "0"},
      {"ETH-USDT", "buy", "0.00001", "base_ccy", "0"},  // the minimum holds for sales only
      {"ETH-USDT", "sell", "0.00009", "base_ccy", low},
      {"ETH-USDT", "sell", "0.0001", "base_ccy", "0"},
      {"ETH-USDT", "sell", "0.1", "quote_ccy", low},   // 0.00005 ETH at 2000
      {"ETH-USDT", "sell", "0.2", "quote_ccy", "0"},   // exactly 0.0001 ETH
      {"ETH-USDT", "buy", "10.123456789", "quote_ccy", "0"},  // an amount is not counted in lots
      {"ETH-USDT", "buy", "0.001", "quote_ccy", low},  // buys less than one lot
      // TON-USDT: lotSz 0.0001, minSz 0.1; the lot is checked before the minimum.
      {"TON-USDT", "sell", "1", "base_ccy", "0"},
      {"TON-USDT", "sell", "0.00012", "base_ccy", lot},
      {"TON-USDT", "sell", "0.05", "base_ccy", low},
      {"TON-USDT", "sell", "0.0999", "base_ccy", low},
      {"TON-USDT", "sell", "0.1", "base_ccy", "0"},
      // Steps that are no powers of ten.
      {"HALF-USDT", "sell", "1.5", "base_ccy", "0"},
      {"HALF-USDT", "sell", "1.25", "base_ccy", lot},
      {"HALF-USDT", "sell", ".5", "base_ccy", low},
      {"HALF-USDT", "sell", "1", "base_ccy", "0"},
      {"TEN-USDT", "sell", "25", "base_ccy", lot},
      {"TEN-USDT", "sell", "30", "base_ccy", "0"},
      {"TEN-USDT", "sell", "10", "base_ccy", low},
      {"TEN-USDT", "sell", "20.0", "base_ccy", "0"},
      // Whole lots and the minimum come before the balance: sizes beyond 64 bits.
      {"TEN-USDT", "sell", "100000000000000000000000", "base_ccy", "51008"},
      {"TEN-USDT", "sell", "100000000000000000000005", "base_ccy", lot},
      {"TEN-USDT", "sell", "30.00000000000000000000001", "base_ccy", lot},
  };
  // All cases share this account, so the balances are large enough for every accepted order
  // together. Otherwise a later case could fail with 51008 for the wrong reason.
  Account account(pairs_scenario({{"ETH-USDT", "2000"},
                                  {"TON-USDT", "5"},
                                  {"HALF-USDT", "4", "0.5", "1"},
                                  {"TEN-USDT", "2", "10", "20"}},
                                 {{"USDT", "100000"}, {"ETH", "10"}, {"TON", "100"}, {"HALF", "100"}, {"TEN", "1000"}}));
  for (const auto& c : cases) {
    const std::string name = c.inst + " " + c.side + " " + c.sz + " " + c.tgt;
    const auto answer = account.place(c.inst, c.side, c.sz, c.tgt);
    ASSERT_EQ(answer.status, 200) << name;
    EXPECT_EQ(answer.json["data"][0]["sCode"], c.s_code) << name << ": " << answer.body;
    // An accepted order needs no further check here; the lines after this block describe a
    // refusal.
    if (c.s_code == "0") {
      EXPECT_EQ(answer.json["code"], "0") << name;
      continue;
    }
    // The outer code and message only say that the placement failed; the actual reason is in the
    // sCode and sMsg of the item.
    EXPECT_EQ(answer.json["code"], "1") << name;
    EXPECT_EQ(answer.json["msg"], "All operations failed") << name;
    EXPECT_EQ(answer.json["data"][0]["ordId"], "") << name;
    // The last text names TEN because the one case expecting 51008 sells that coin.
    const std::string reason = c.s_code == lot   ? "Order quantity must be a multiple of the lot size."
                               : c.s_code == low ? "Your order should meet or exceed the minimum order amount."
                                                 : "Order failed. Insufficient TEN balance in account";
    EXPECT_EQ(answer.json["data"][0]["sMsg"], reason) << name;
  }
  // Orders pile up in the shared account, so its list must be exactly as long as the number of
  // cases expecting "0".
  std::size_t accepted = 0;
  for (const auto& c : cases) accepted += c.s_code == "0";
  EXPECT_EQ(account.exchange_->orders().size(), accepted) << "a refused order leaves no record";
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
  // The number of states is also the number of queries sent, so each list has to be long enough to
  // reach the state its fill and balance are checked in. The order that is live twice buys 100 at
  // 2500, which is 0.04 ETH. The partly filled one spends 40 of its 100, so 0.02 ETH and 960 USDT
  // remain.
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
    account.exchange_->script_orders({c.script});
    const auto placed = account.order("buy", "100", "cid1");
    ASSERT_EQ(placed.json["code"], "0") << c.name;
    // Advancing before the first query is enough: the order fills at the price current when it
    // turns final, not at the one it was placed at.
    if (c.name == "live twice") account.exchange_->advance(1);  // 2500 when it fills
    json record;
    for (std::size_t q = 0; q < c.states.size(); ++q) {
      // The record is kept after the loop, so the checks below look at the order as the last query
      // saw it.
      record = account.query("clOrdId", "cid1")["data"][0];
      EXPECT_EQ(record["state"], c.states[q]) << c.name << " query " << q;
    }
    EXPECT_NEAR(num(record["accFillSz"]), c.final_fill, 1e-12) << c.name;
    // The average price is an empty text exactly when nothing was filled, so it must not be read
    // as a number without checking.
    EXPECT_EQ(record["avgPx"] == "", c.final_fill == 0.0) << c.name;
    // Freezing doesn't lower this balance: the order that is never final still shows the full
    // 1000.
    EXPECT_NEAR(account.exchange_->balance("USDT"), c.usdt_after, 1e-9) << c.name;
    // Nothing stays frozen once the order is final; a working order keeps its 100.
    const json usdt = account.details()[1];
    // USDT is expected at index 1, after ETH. If the order of the details changed, this line would
    // fail and point to the cause.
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
  // A valid buy that the account could pay for, so each case below is refused for what it changes
  // and for nothing else.
  const json base = {{"instId", "ETH-USDT"}, {"tdMode", "cash"}, {"side", "buy"}, {"ordType", "market"}, {"sz", "10"}};
  // Works on a copy of the base, so no change leaks into another case. The second key is optional
  // and serves the sale, which needs both another side and another size.
  auto with = [&](const std::string& key, const json& value, const std::string& key2 = "", const json& value2 = {}) {
    json b = base;
    b[key] = value;
    if (!key2.empty()) b[key2] = value2;
    return b;
  };
  // The size must be a text even when the number itself would be fine. The last two cases are well
  // formed and exceed the 1000 USDT and the 2 ETH held, so they get 51008 instead of 51000.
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
    const auto answer = account.signed_call("POST", "/api/v5/trade/order", c.body.dump());
    // A refused order is still an HTTP success. A caller that looks at the status alone would take
    // it for placed.
    EXPECT_EQ(answer.status, 200) << c.name;
    EXPECT_EQ(answer.json["code"], "1") << c.name;
    EXPECT_EQ(answer.json["msg"], "All operations failed") << c.name;
    EXPECT_EQ(answer.json["data"][0]["sCode"], c.s_code) << c.name << ": " << answer.body;
    EXPECT_EQ(answer.json["data"][0]["ordId"], "") << c.name;
  }
  // None of the refused orders spent anything, so the balance is exactly what the scenario gave.
  EXPECT_EQ(account.exchange_->balance("USDT"), 1000.0);
  // A body that can't be parsed never becomes an order, so it is answered with status 400 and its
  // own code, without the item that carries an sCode.
  const auto not_json = account.signed_call("POST", "/api/v5/trade/order", "{\"instId\":");
  EXPECT_EQ(not_json.status, 400);
  EXPECT_EQ(not_json.json["code"], "50002");
}

TEST(LocalExchangeAccount, ClientOrderIdsAreUniqueOnlyAmongOpenOrders) {
  Account account;
  // Keeps the first order open until one query has seen it live, so a second order with the same
  // id meets it while it is still working.
  account.exchange_->script_orders({local_okx::OrderScript::live_then_filled(1)});
  const auto first = account.order("buy", "10", "same1");
  ASSERT_EQ(first.json["code"], "0");
  EXPECT_EQ(account.order("buy", "10", "same1").json["data"][0]["sCode"], "51016");
  // The two identical queries matter: the first uses up the live answer, the second closes the
  // order and thereby frees its clOrdId for the next placement.
  EXPECT_EQ(account.query("clOrdId", "same1")["data"][0]["state"], "live");
  EXPECT_EQ(account.query("clOrdId", "same1")["data"][0]["state"], "filled");
  const auto again = account.order("buy", "20", "same1");
  ASSERT_EQ(again.json["code"], "0");
  // A shared clOrdId gives the latest order; ordId wins over clOrdId.
  EXPECT_EQ(account.query("clOrdId", "same1")["data"][0]["ordId"], again.json["data"][0]["ordId"]);
  const std::string first_id = first.json["data"][0]["ordId"];
  // Both orders now carry "same1", and the clOrdId alone would give the later one, so getting the
  // first back shows that ordId decides.
  const auto both = account.signed_call("GET", "/api/v5/trade/order?instId=ETH-USDT&ordId=" + first_id + "&clOrdId=same1");
  EXPECT_EQ(both.json["data"][0]["ordId"], first_id);
  // The second target uses an id that exists but names another pair, so an order is found only
  // under its own instId.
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
