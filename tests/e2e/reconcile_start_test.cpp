// The live start's reconciliation of the open lots with the exchange's
// balance, run by the built bot against the local exchange: each of its four
// cases with its line and its rows, a tolerance it cannot work with, balance
// answers that are no account, which close nothing, and another currency's
// debt, which is not read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "live_bot.h"

namespace zarner {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Adds a quiet SOL market to the live-bot fixture, so a change in lots or trades can come only
// from the reconciliation.
class ReconcileAtStart : public test::LiveBot {
 protected:
  // SOL-USDT swinging around 100, where nothing is bought or sold.
  static test::Prices calm_sol() {
    test::Prices p;
    // Alternates 100.0 and 100.1. The scenario starts at index 79, so 80 prices are history and 50
    // remain for scans.
    for (int k = 0; k < 130; ++k) p.push_back(100.0 + (k % 2) * 0.1);
    return p;
  }
};

TEST_F(ReconcileAtStart, EachCaseWithItsLineAndRows) {
  // Appended to the seeded lots, so each case that has lots also shows whether these two pair keys
  // survive.
  const std::string keys =
      "INSERT INTO zarn_state VALUES('SOL-USDT:last_buy_ts', '2026-01-01T00:00:00+00:00');"
      "INSERT INTO zarn_state VALUES('SOL-USDT:last_buy_price', '100.0');";
  struct Case {
    const char* name;
    const char* sol;  // the exchange's SOL balance
    std::string lots;
    // Passed as environment text, so a case can hold a value the bot must refuse.
    const char* tolerance;
    std::string line;
    Rows lots_after;      // qty, cost, status of every lot, in id order
    Rows reconcile_rows;  // qty, reason of the RECONCILE rows
    // Checked only when lots were seeded; "nothing local" inserts no keys, so its value there has
    // no effect.
    bool keys_kept;
  };
  // When the exchange holds less, every lot shrinks by the same factor: 0.2 / 0.4 = 0.5 turns 0.3
  // for 30 into 0.15 for 15, and 0.1 for 10 into 0.05 for 5, so the unit cost stays 100. The
  // negative tolerance case has the same shortfall, yet its lot must stay whole.
  const Case cases[] = {
      {"nothing local", "0.5", "", "0.00000001",
       "[RECONCILE WARN] SOL-USDT: OKX has 0.5000000000 SOL, local DB has none; left unchanged\n", {}, {}, true},
      {"zero balance", "0", open_lot(100.0, 0.2, 20.0) + open_lot(100.0, 0.1, 10.0) + keys, "0.00000001",
       "[RECONCILE] SOL-USDT: OKX balance is zero; removed 0.3000000000 ghost SOL from local DB\n",
       {{"0.0", "0.0", "CLOSED"}, {"0.0", "0.0", "CLOSED"}},
       {{"0.3", "exchange_balance_zero:ghost_inventory_removed"}}, false},
      {"exchange holds less", "0.2", open_lot(100.0, 0.3, 30.0) + open_lot(100.0, 0.1, 10.0) + keys, "0.00000001",
       "[RECONCILE] SOL-USDT: local 0.4000000000 -> OKX 0.2000000000 SOL\n",
       {{"0.15", "15.0", "OPEN"}, {"0.05", "5.0", "OPEN"}},
       {{"0.2", "local_qty_reduced_to_exchange:0.2000000000"}}, true},
      {"exchange holds more", "0.9", open_lot(100.0, 0.4, 40.0) + keys, "0.00000001",
       "[RECONCILE WARN] SOL-USDT: OKX has 0.9000000000, local DB has 0.4000000000; extra balance left unmanaged\n",
       {{"0.4", "40.0", "OPEN"}}, {}, true},
      {"a negative tolerance", "0.2", open_lot(100.0, 0.4, 40.0) + keys, "-1",
       "[RECONCILE ERROR] SOL-USDT: ZARN_RECONCILE_QTY_TOLERANCE must be a finite number of 0 or more, got -1.0\n",
       {{"0.4", "40.0", "OPEN"}}, {}, true},
  };
  for (const Case& c : cases) {
    const test::Prices sol = calm_sol();
    // These balances replace the scenario's default, so USDT has to be given again beside SOL.
    start_exchange(test::step_scenario(sol, test::calm_btc(sol.size()), {{"USDT", "1000"}, {"SOL", c.sol}}));
    prepare_store(c.lots.empty() ? std::string("SELECT 1") : c.lots);
    const auto r = run_until(bot({{"ZARN_SCAN_SECONDS", "60"}, {"ZARN_RECONCILE_QTY_TOLERANCE", c.tolerance}}),
                             "NOTE: Existing 'rent total'");

    EXPECT_EQ(r.exit_code, 0) << c.name << r.out << r.err;
    // The trailing "[" ties the case's line to the start of the next output line, so nothing may
    // stand between them.
    EXPECT_NE(r.out.find("\n\nReconciling local inventory with OKX...\n" + c.line + "\n["), std::string::npos)
        << c.name << r.out;
    // The missing closing bracket lets this count plain, WARN, ERROR and SKIP lines together.
    EXPECT_EQ(test::count(r.out, "[RECONCILE"), 1u) << c.name << r.out;
    EXPECT_EQ(rows("SELECT qty, cost_usdt, status FROM zarn_lots ORDER BY id", 3), c.lots_after) << c.name;
    EXPECT_EQ(rows("SELECT qty, reason FROM zarn_trades WHERE side='RECONCILE' AND price=0 AND usdt_value=0", 2),
              c.reconcile_rows)
        << c.name;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades WHERE side<>'RECONCILE'"), 0) << c.name;
    if (!c.lots.empty()) {
      EXPECT_EQ(state("SOL-USDT:last_buy_price").has_value(), c.keys_kept) << c.name;
      EXPECT_EQ(state("SOL-USDT:last_buy_ts").has_value(), c.keys_kept) << c.name;
    }
    EXPECT_EQ(test::read_file(work() / "logs" / "zarner_trades.csv"), "") << c.name << ": the ledger has no row";
    // The database lives under this directory; left in place, its lots and trades would add to the
    // next case's rows.
    std::filesystem::remove_all(work());
  }
}

TEST_F(ReconcileAtStart, ABalanceAnswerWithoutOneSureTotalClosesNothing) {
  // Read as a balance of 0.0, each would close both lots as ghost inventory
  // while the coins are still at the exchange.
  const std::string lots = open_lot(100.0, 0.034185, 3.4185) + open_lot(100.0, 0.034185, 3.4185) +
                           "INSERT INTO zarn_state VALUES('SOL-USDT:last_buy_price', '100.0');";
  struct Case {
    const char* name;
    std::function<void(test::LocalExchange&)> answer;
    std::string line;
  };
  // The balance request answered with `data` as it stands, or the SOL detail
  // replaced by `detail`.
  const auto data = [](std::string text) {
    return [text](test::LocalExchange& exchange) {
      exchange->script_answer("GET /api/v5/account/balance",
                              {200, R"({"code":"0","msg":"","data":)" + text + "}", "application/json", 1000});
    };
  };
  // The details sent in place of those named (any name: a second SOL detail
  // goes under another one).
  const auto details = [](nlohmann::ordered_json by_name) {
    return [by_name](test::LocalExchange& exchange) {
      local_okx::BalanceOverrides overrides;
      overrides.details = by_name;
      exchange->set_balance_overrides(overrides);
    };
  };
  const auto sol_detail = [&](nlohmann::ordered_json detail) { return details({{"SOL", detail}}); };
  const std::string no_account = "[RECONCILE ERROR] SOL-USDT: OKX balance answer holds no account: ";
  const std::string no_figure =
      "[RECONCILE ERROR] SOL-USDT: OKX balance of SOL has no readable cashBal or eq: ";
  const Case cases[] = {
      {"an empty data list", data("[]"), no_account + "{'code': '0', 'msg': '', 'data': []}\n"},
      {"a data list of a text", data(R"(["x"])"), no_account + "{'code': '0', 'msg': '', 'data': ['x']}\n"},
      {"an account row without fields", data("[{}]"), no_account + "{'code': '0', 'msg': '', 'data': [{}]}\n"},
      {"details of null", data(R"([{"totalEq":"1006.837","details":null}])"),
       no_account + "{'code': '0', 'msg': '', 'data': [{'totalEq': '1006.837', 'details': None}]}\n"},
      {"a SOL detail of empty figures", sol_detail({{"ccy", "SOL"}, {"cashBal", ""}, {"eq", ""}, {"availBal", ""}}),
       no_figure + "{'ccy': 'SOL', 'cashBal': '', 'eq': '', 'availBal': ''}\n"},
      {"a SOL detail of null figures",
       sol_detail({{"ccy", "SOL"}, {"cashBal", nullptr}, {"eq", nullptr}, {"availBal", nullptr}}),
       no_figure + "{'ccy': 'SOL', 'cashBal': None, 'eq': None, 'availBal': None}\n"},
      {"a negative cash balance", sol_detail({{"ccy", "SOL"}, {"cashBal", "-0.06837"}, {"eq", "-0.06837"}}),
       "[RECONCILE ERROR] SOL-USDT: OKX balance of SOL has a negative cashBal: '-0.06837'\n"},
      // An answer that says two things about the coin says nothing: read
      // first come first served, "0" would close both lots, "0.01" trim them.
      {"SOL listed at 0, then at its balance",
       details({{"SOL", {{"ccy", "SOL"}, {"cashBal", "0"}}}, {"SOL2", {{"ccy", "SOL"}, {"cashBal", "0.06837"}}}}),
       "[RECONCILE ERROR] SOL-USDT: OKX balance answer lists SOL more than once\n"},
      {"SOL listed at 0.01, then at its balance",
       details({{"SOL", {{"ccy", "SOL"}, {"cashBal", "0.01"}}}, {"SOL2", {{"ccy", "sol"}, {"cashBal", "0.06837"}}}}),
       "[RECONCILE ERROR] SOL-USDT: OKX balance answer lists SOL more than once\n"},
      {"a currency with a blank before it", sol_detail({{"ccy", " SOL"}, {"cashBal", "0.06837"}}),
       "[RECONCILE ERROR] SOL-USDT: OKX balance answer has a detail whose currency is no code, so it may be SOL: "
       "{'ccy': ' SOL', 'cashBal': '0.06837'}\n"},
      {"a detail without a currency", sol_detail({{"cashBal", "0.06837"}}),
       "[RECONCILE ERROR] SOL-USDT: OKX balance answer has a detail whose currency is no code, so it may be SOL: "
       "{'cashBal': '0.06837'}\n"},
      // The rest frozen by an order: the free amount is no total.
      {"only a free amount", sol_detail({{"ccy", "SOL"}, {"availBal", "0.01"}, {"frozenBal", "0.05837"}}),
       no_figure + "{'ccy': 'SOL', 'availBal': '0.01', 'frozenBal': '0.05837'}\n"},
      {"a cash balance that vanishes", sol_detail({{"ccy", "SOL"}, {"cashBal", "1e-400"}, {"eq", "0.06837"}}),
       "[RECONCILE ERROR] SOL-USDT: OKX balance of SOL has a bad cashBal: '1e-400'\n"},
  };
  for (const Case& c : cases) {
    const test::Prices sol = calm_sol();
    start_exchange(test::step_scenario(sol, test::calm_btc(sol.size()), {{"USDT", "1000"}, {"SOL", "0.06837"}}));
    c.answer(exchange());
    prepare_store(lots);
    const auto r = run_until(bot(), "] Storm lock=", 2);  // one whole scan

    EXPECT_NE(r.out.find("\n\nReconciling local inventory with OKX...\n" + c.line + "\n["), std::string::npos)
        << c.name << r.out;
    EXPECT_EQ(test::count(r.out, "[RECONCILE"), 1u) << c.name << r.out;
    EXPECT_EQ(rows("SELECT qty, cost_usdt, status FROM zarn_lots ORDER BY id", 3),
              (Rows{{"0.034185", "3.4185", "OPEN"}, {"0.034185", "3.4185", "OPEN"}}))
        << c.name;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades"), 0) << c.name << ": no RECONCILE row";
    EXPECT_EQ(state("SOL-USDT:last_buy_price"), "100.0") << c.name;
    EXPECT_TRUE(order_posts().empty()) << c.name;
    std::filesystem::remove_all(work());
  }
}

// A margin account that owes ETH shows its debt as negative ETH figures. They
// are not SOL's: the reconciliation reads SOL as it is and does its usual
// work, and the scan after it reads SOL's balance too, without an error.
TEST_F(ReconcileAtStart, AnotherCurrencysDebtLeavesTheReconciliationItsWork) {
  struct Case {
    const char* name;
    const char* sol;  // the exchange's SOL balance
    std::string line;
    Rows lots_after;
    Rows reconcile_rows;
  };
  const Case cases[] = {
      {"equal quantities", "0.4", "", {{"0.3", "30.0", "OPEN"}, {"0.1", "10.0", "OPEN"}}, {}},
      {"the exchange holds less", "0.2", "[RECONCILE] SOL-USDT: local 0.4000000000 -> OKX 0.2000000000 SOL\n",
       {{"0.15", "15.0", "OPEN"}, {"0.05", "5.0", "OPEN"}}, {{"0.2", "local_qty_reduced_to_exchange:0.2000000000"}}},
  };
  for (const Case& c : cases) {
    const test::Prices sol = calm_sol();
    start_exchange(test::step_scenario(sol, test::calm_btc(sol.size()), {{"USDT", "1000"}, {"SOL", c.sol}}));
    local_okx::BalanceOverrides overrides;
    overrides.details = {
        {"ETH", {{"ccy", "ETH"}, {"cashBal", "-0.2"}, {"eq", "-0.2"}, {"availBal", "0"}, {"liab", "0.2"}}}};
    exchange()->set_balance_overrides(overrides);
    prepare_store(open_lot(100.0, 0.3, 30.0) + open_lot(100.0, 0.1, 10.0) +
                  "INSERT INTO zarn_state VALUES('SOL-USDT:last_buy_price', '100.0');");
    const auto r = run_until(bot(), "] Storm lock=", 2);  // one whole scan

    EXPECT_NE(r.out.find("\n\nReconciling local inventory with OKX...\n" + c.line + "\n["), std::string::npos)
        << c.name << r.out;
    EXPECT_EQ(test::count(r.out, "[RECONCILE"), c.line.empty() ? 0u : 1u) << c.name << r.out;
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << c.name << r.out;
    EXPECT_NE(r.out.find("SOL-USDT     price="), std::string::npos) << c.name << ": the pair was scanned\n" << r.out;
    EXPECT_NE(r.out.find("Inventory integrity=100.0% (1/1 symbols match)"), std::string::npos)
        << c.name << ": the snapshot read SOL\n" << r.out;
    EXPECT_EQ(rows("SELECT qty, cost_usdt, status FROM zarn_lots ORDER BY id", 3), c.lots_after) << c.name;
    EXPECT_EQ(rows("SELECT qty, reason FROM zarn_trades WHERE side='RECONCILE' AND price=0 AND usdt_value=0", 2),
              c.reconcile_rows)
        << c.name;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades WHERE side<>'RECONCILE'"), 0) << c.name;
    EXPECT_TRUE(order_posts().empty()) << c.name;
    std::filesystem::remove_all(work());
  }
}

}  // namespace
}  // namespace zarner
