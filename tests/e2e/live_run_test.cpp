// The built bot trading live against the local exchange on the step clock:
// verified fills with their fees netted, the accountant's rows and files, the
// skips for want of balance, and fills that are partial or unusable.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "live_bot.h"

namespace zarner {
namespace {

using test::calm_btc;
using test::concat;
using test::count;
using test::Prices;
using test::repeat;
using test::with_oversold_history;

using LiveRun = test::LiveBot;

// Lines of `text` that start with `tag`, in order.
std::vector<std::string> lines_with(const std::string& text, const std::string& tag) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind(tag, 0) == 0) out.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// What the exchange books for a market order at `price` with its 0.1 % fee:
// a buy of `usdt` fills whole lot steps of SOL-USDT's 0.000001 (spending a
// little less than `usdt`) and receives them less the fee in the coin; a
// sell of `qty` receives its proceeds less the fee in USDT.
double bought_gross_qty(double usdt, double price) { return std::floor(usdt / price * 1e6) / 1e6; }
double bought_net_qty(double usdt, double price) { return bought_gross_qty(usdt, price) * 0.999; }
double bought_cost(double usdt, double price) { return bought_gross_qty(usdt, price) * price; }
double sold_net_usdt(double qty, double price) { return qty * price - qty * price * 0.001; }

TEST_F(LiveRun, TwoLayersBoughtAndTheCheapestSoldFirstWithVerifiedFillsAndFees) {
  const Prices sol = with_oversold_history(concat({
      repeat(98.0, 3),   // first layer on the oversold RSI
      repeat(96.4, 4),   // 1.6 % below the last buy: the second layer
      repeat(97.7, 4),   // the second (cheaper) lot gains 1.35 %: sold
      repeat(99.3, 30),  // the first lot gains 1.33 %: sold, run complete
  }));
  start_exchange(test::step_scenario(sol, calm_btc(sol.size())), /*demo=*/true);
  const auto r =
      test::run_process(bot({{"ZARNING_MODE", "limited"}, {"ZARN_RUN_TARGET", "2"}, {"OKX_DEMO_TRADING", "true"}}));

  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  // The fee of a buy is taken from the coin received, that of a sale from the
  // USDT received. A buy fills whole lot steps of 0.000001 SOL (0.05102 of
  // the 0.0510204 that 5 USDT buy at 98), so the lots carry more decimals
  // than a step. The first sale asks for its whole lot, rounded up to the next
  // step (its last part comes from the other lot); the last lot, all the coin
  // there is, is cut down to the step.
  const std::vector<std::string> trades = {
      "[LIVE BUY SUBMITTED] SOL-USDT requested=$5.00 order=700000000000000001 reason=first_layer_rsi=7.14",
      "[VERIFIED BUY] SOL-USDT order=700000000000000001 net_qty=0.0509689800 avg=98.0000000000 "
      "net_cost=$4.999960 fee=-0.0000510200 SOL",
      "[LIVE BUY SUBMITTED] SOL-USDT requested=$5.00 order=700000000000000002 "
      "reason=next_layer_settled_from_last=-1.63%",
      "[VERIFIED BUY] SOL-USDT order=700000000000000002 net_qty=0.0518151330 avg=96.4000000000 "
      "net_cost=$4.999979 fee=-0.0000518670 SOL",
      "[LIVE SELL SUBMITTED] SOL-USDT requested_qty=0.0518160000 order=700000000000000003 "
      "reason=sell_exact_layer:id=2:entry=96.4000:profit=1.35%/$0.06",
      "[VERIFIED SELL] SOL-USDT order=700000000000000003 inventory_qty=0.0518160000 avg=97.7000000000 "
      "net_proceeds=$5.057361 fee=-0.0050624232 USDT",
      "[LIVE SELL SUBMITTED] SOL-USDT requested_qty=0.0509680000 order=700000000000000004 "
      "reason=sell_exact_layer:id=1:entry=98.0000:profit=1.33%/$0.06",
      "[VERIFIED SELL] SOL-USDT order=700000000000000004 inventory_qty=0.0509680000 avg=99.3000000000 "
      "net_proceeds=$5.056061 fee=-0.0050611224 USDT",
  };
  std::vector<std::string> seen = lines_with(r.out, "[LIVE ");
  const std::vector<std::string> verified = lines_with(r.out, "[VERIFIED ");
  ASSERT_EQ(seen.size(), 4u) << r.out;
  ASSERT_EQ(verified.size(), 4u) << r.out;
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(seen[k], trades[2 * k]);
    EXPECT_EQ(verified[k], trades[2 * k + 1]);
    EXPECT_LT(r.out.find(trades[2 * k]), r.out.find(trades[2 * k + 1]));
  }
  EXPECT_NE(r.out.find("[RUN COMPLETE] 2/2 completed rents; no occupied rooms remain.\n"), std::string::npos);

  // The store: both lots closed; the trades at their fill prices with the
  // netted figures; the pending-order record gone.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_lots WHERE status='CLOSED'"), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_lots"), 2);
  const auto booked = rows(
      "SELECT side, price, qty, usdt_value, reason FROM zarn_trades WHERE side IN ('BUY', 'SELL') "
      "ORDER BY id",
      5);
  ASSERT_EQ(booked.size(), 4u);
  const double net1 = bought_net_qty(5.0, 98.0), net2 = bought_net_qty(5.0, 96.4);
  struct Booked {
    const char* side;
    double price, qty, usdt;
    std::string reason;
  };
  const Booked expected[] = {
      {"BUY", 98.0, net1, bought_cost(5.0, 98.0), "first_layer_rsi=7.14:order=700000000000000001:verified_fill"},
      {"BUY", 96.4, net2, bought_cost(5.0, 96.4),
       "next_layer_settled_from_last=-1.63%:order=700000000000000002:verified_fill"},
      {"SELL", 97.7, 0.051816, sold_net_usdt(0.051816, 97.7),
       "sell_exact_layer:id=2:entry=96.4000:profit=1.35%/$0.06:order=700000000000000003:verified_fill"},
      {"SELL", 99.3, 0.050968, sold_net_usdt(0.050968, 99.3),
       "sell_exact_layer:id=1:entry=98.0000:profit=1.33%/$0.06:order=700000000000000004:verified_fill"},
  };
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(booked[k][0], expected[k].side) << k;
    EXPECT_DOUBLE_EQ(std::stod(booked[k][1]), expected[k].price) << k;
    EXPECT_NEAR(std::stod(booked[k][2]), expected[k].qty, 1e-12) << k;
    EXPECT_NEAR(std::stod(booked[k][3]), expected[k].usdt, 1e-9) << k;
    EXPECT_EQ(booked[k][4], expected[k].reason) << k;
  }
  EXPECT_FALSE(state("SOL-USDT:pending_order"));

  // The accountant's execution rows: the exchange's gross figures, the netted
  // ones, the fee as reported and its size in USDT.
  const auto executions = rows(
      "SELECT order_id, side, state, gross_qty, net_qty, gross_quote_usdt, net_quote_usdt, fee, fee_ccy, "
      "fee_usdt_equivalent, strategy_reason, verification_status FROM accountant_executions ORDER BY order_id",
      12);
  ASSERT_EQ(executions.size(), 4u);
  const char* sides[] = {"BUY", "BUY", "SELL", "SELL"};
  const double fee_usdt[] = {bought_cost(5.0, 98.0) * 0.001, bought_cost(5.0, 96.4) * 0.001,
                             0.051816 * 97.7 * 0.001, 0.050968 * 99.3 * 0.001};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(executions[k][0], "70000000000000000" + std::to_string(k + 1));
    EXPECT_EQ(executions[k][1], sides[k]);
    EXPECT_EQ(executions[k][2], "filled");
    EXPECT_NEAR(std::stod(executions[k][4]), expected[k].qty, 1e-12) << k;
    EXPECT_NEAR(std::stod(executions[k][6]), expected[k].usdt, 1e-9) << k;
    EXPECT_LT(std::stod(executions[k][7]), 0.0) << "a charged fee is negative";
    EXPECT_EQ(executions[k][8], k < 2 ? "SOL" : "USDT");
    EXPECT_NEAR(std::stod(executions[k][9]), fee_usdt[k], 1e-9) << k;
    EXPECT_EQ(expected[k].reason.rfind(executions[k][10] + ":order=", 0), 0u) << executions[k][10];
    EXPECT_EQ(executions[k][11], "VERIFIED");
  }
  EXPECT_NEAR(std::stod(executions[0][3]), 0.05102, 1e-12);  // gross: before the fee
  EXPECT_NEAR(std::stod(executions[0][5]), 0.05102 * 98.0, 1e-9);

  // The trade ledger: a header and one row per trade with the netted figures.
  const std::string csv = ledger();
  EXPECT_EQ(csv.rfind("timestamp_utc,symbol,action,price,qty,usdt,layer_count,avg_cost,pnl_pct,pnl_usdt,reason\r\n", 0),
            0u)
      << csv;
  EXPECT_EQ(count(csv, "\r\n"), 5u) << csv;
  EXPECT_NE(csv.find(",SOL-USDT,BUY,98.0000000000,0.0509689800,5.0000,1,"), std::string::npos) << csv;
  EXPECT_NE(
      csv.find(",SOL-USDT,SELL,97.7000000000,0.0518160000,5.0574,1,97.2907048388,1.1459,0.0573,sell_exact_layer:id=2:"),
      std::string::npos)
      << csv;
  // Sold whole, the first lot leaves no remnant open: one layer stays, and the
  // next buy's anchor is that layer's price.
  EXPECT_NE(r.out.find("  RE-ANCHOR SOL-USDT: last_buy_price=98.0000000000 from lowest open room\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(count(csv, ":verified_fill\r\n"), 4u) << csv;

  // The accountant's snapshot of the first scan: its rows, its files and the
  // scoreboard, the audit matching the bought lot.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM accountant_snapshots"), 1);
  EXPECT_EQ(rows("SELECT symbol, status FROM accountant_symbol_audits", 2),
            (std::vector<std::vector<std::string>>{{"SOL-USDT", "MATCH"}}));
  EXPECT_NE(r.out.find("VELLORAN ACCOUNTANT — EXCHANGE-BACKED SCOREBOARD\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Whole OKX equity=$1000.00 | cash=$995.00 | managed value=$4.99\n"
                       "Managed cost=$5.00 | managed unrealized=$-0.00 | unexplained equity gap=$+0.00\n"
                       "Baseline=$1000.00 | external flow=$+0.00 | TRUE account change=$+0.00 (+0.00%)\n"
                       "Inventory integrity=100.0% (1/1 symbols match) | confidence=HIGH\n"),
            std::string::npos)
      << r.out;
  const std::string report = test::read_file(work() / "velloran_accountant_latest.json");
  EXPECT_NE(report.find("\"status\": \"MATCH\",\r\n      \"symbol\": \"SOL-USDT\""), std::string::npos) << report;
  const std::string snapshots = test::read_file(work() / "velloran_equity_snapshots.csv");
  EXPECT_EQ(count(snapshots, "\r\n"), 2u) << snapshots;
  EXPECT_EQ(snapshots.rfind("timestamp_utc,total_equity_usdt,cash_usdt,", 0), 0u) << snapshots;

  // Demo trading: every signed request carries the demo header (the exchange
  // refuses a demo key without it), and the passphrase never shows in the log.
  const auto requests = signed_requests();
  EXPECT_GE(requests.size(), 9u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("x-simulated-trading"), "1") << request.target;
    EXPECT_EQ(request.status, 200) << request.target;
  }
  EXPECT_EQ(order_posts().size(), 4u);
  // Both sales were sized by the pair's rules, read once for the run.
  EXPECT_EQ(exchange().requests("/api/v5/public/instruments").size(), 1u);
}

// A decision that the balances cannot carry sends no order: too little USDT
// for a buy, no free coin for a sale (the coin is all frozen, or all but less
// than the pair's lot size).
TEST_F(LiveRun, TooLittleUsdtOrNoFreeCoinSkipsWithoutAnOrder) {
  struct Case {
    const char* name;
    const char* usdt;
    std::string lots;             // open lots before the start
    nlohmann::ordered_json coin;  // the SOL detail the exchange sends, or null
    const char* line;
  };
  const Case cases[] = {
      {"buy", "4.99", "", nullptr, "[BUY SKIP] SOL-USDT insufficient USDT\n"},
      {"sell",
       "1000",
       open_lot(90.0, 0.05, 4.5),
       {{"ccy", "SOL"}, {"availBal", "0"}, {"availEq", "0"}, {"cashBal", "0.05"}, {"eq", "0.05"}},
       "[SELL SKIP] SOL-USDT no available SOL\n"},
      // Less free than SOL-USDT's lot size of 0.000001: the size cuts to 0,
      // which no order can sell and no pending record may hold.
      {"sell, less free than the size step",
       "1000",
       open_lot(90.0, 0.05, 4.5),
       {{"ccy", "SOL"},
        {"availBal", "0.000000004"},
        {"availEq", "0.000000004"},
        {"frozenBal", "0.049999996"},
        {"cashBal", "0.05"},
        {"eq", "0.05"}},
       "[SELL SKIP] SOL-USDT no available SOL: no whole lot step of 0.000001 SOL is free\n"},
      {"sell, just under the size step free",
       "1000",
       open_lot(90.0, 0.05, 4.5),
       {{"ccy", "SOL"},
        {"availBal", "0.0000009"},
        {"availEq", "0.0000009"},
        {"frozenBal", "0.0499991"},
        {"cashBal", "0.05"},
        {"eq", "0.05"}},
       "[SELL SKIP] SOL-USDT no available SOL: no whole lot step of 0.000001 SOL is free\n"},
  };
  for (const Case& c : cases) {
    const Prices sol = with_oversold_history(repeat(98.0, 40));
    start_exchange(test::step_scenario(sol, calm_btc(sol.size()), {{"USDT", c.usdt}}));
    if (!c.coin.is_null()) {
      local_okx::BalanceOverrides overrides;
      overrides.details["SOL"] = c.coin;
      exchange()->set_balance_overrides(overrides);
    }
    if (!c.lots.empty()) prepare_store(c.lots);
    const auto r = run_until(bot(), c.line, 2);

    EXPECT_EQ(r.exit_code, 0) << c.name << r.out << r.err;
    EXPECT_EQ(r.out.find("[RECONCILE"), std::string::npos) << c.name << r.out;
    EXPECT_EQ(r.out.find("SUBMITTED"), std::string::npos) << c.name << r.out;
    EXPECT_TRUE(order_posts().empty()) << c.name;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades"), 0) << c.name;
    EXPECT_FALSE(state("SOL-USDT:pending_order")) << c.name;
    EXPECT_EQ(r.out.find("pending order"), std::string::npos) << c.name << r.out;
    // Without demo trading no signed request carries the demo header.
    for (const auto& request : signed_requests()) {
      EXPECT_FALSE(request.has_header("x-simulated-trading")) << c.name << request.target;
    }
    std::filesystem::remove_all(work());
  }
}

// An order canceled after part of it filled is booked with the part's figures.
TEST_F(LiveRun, CanceledOrderWithAPartFillIsBookedWithItsPartFigures) {
  const Prices sol = with_oversold_history(repeat(98.0, 40));
  start_exchange(test::step_scenario(sol, calm_btc(sol.size())));
  exchange()->script_orders({local_okx::OrderScript::partly_filled_then_canceled(0.4)});
  const auto r = run_until(bot(), "  SKIP BUY SOL-USDT: waiting_level_touch");

  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[VERIFIED BUY] SOL-USDT order=700000000000000001 net_qty=0.0203875920 avg=98.0000000000 "
                       "net_cost=$1.999984 fee=-0.0000204080 SOL\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(rows("SELECT state FROM accountant_executions", 1), (std::vector<std::vector<std::string>>{{"canceled"}}));
  const auto lot = rows("SELECT qty, cost_usdt, status FROM zarn_lots", 3);
  ASSERT_EQ(lot.size(), 1u);
  EXPECT_NEAR(std::stod(lot[0][0]), bought_net_qty(2.0, 98.0), 1e-12);
  EXPECT_NEAR(std::stod(lot[0][1]), bought_cost(2.0, 98.0), 1e-9);
  EXPECT_EQ(lot[0][2], "OPEN");
  EXPECT_EQ(order_posts().size(), 1u);
}

// An order that ended without a fill books nothing; the next scan clears its
// record with one line and may then buy afresh.
TEST_F(LiveRun, OrderEndedWithoutAFillBooksNothing) {
  const Prices sol = with_oversold_history(repeat(98.0, 40));
  start_exchange(test::step_scenario(sol, calm_btc(sol.size())));
  exchange()->script_orders({local_okx::OrderScript::canceled_unfilled()});
  const auto r = run_until(bot(), "[VERIFIED BUY] ");

  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_EQ(client_order_ids().size(), 2u);
  const std::string first = nlohmann::json::parse(order_posts().front().body)["clOrdId"];
  expect_in_order(r.out, {"[ERROR] SOL-USDT: Order 700000000000000001 ended as canceled without a usable fill "
                          "(qty=0.0, avg=0.0)\n",
                          "[PENDING CLEARED] SOL-USDT order=" + first + " booked nothing: Order " + first +
                              " ended as canceled without a usable fill (qty=0.0, avg=0.0)\n",
                          "[LIVE BUY SUBMITTED] SOL-USDT requested=$5.00 order=700000000000000002 "});
  EXPECT_EQ(rows("SELECT order_id FROM accountant_executions", 1),
            (std::vector<std::vector<std::string>>{{"700000000000000002"}}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_lots"), 1);
}

// The accountant cannot store the execution (its table is a view here): the
// fill is still booked and shown, and then the accountant's error is printed.
TEST_F(LiveRun, FillIsBookedWhenTheAccountantCannotStoreIt) {
  const Prices sol = with_oversold_history(repeat(98.0, 40));
  start_exchange(test::step_scenario(sol, calm_btc(sol.size())));
  prepare_store("CREATE VIEW accountant_executions AS SELECT 1 AS order_id");
  const auto r = run_until(bot(), "  SKIP BUY SOL-USDT: waiting_level_touch");

  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  expect_in_order(r.out, {"[VERIFIED BUY] SOL-USDT order=700000000000000001 net_qty=0.0509689800 ",
                          "\n[ERROR] SOL-USDT: cannot modify accountant_executions because it is a view\n"});
  EXPECT_EQ(
      rows("SELECT side, reason FROM zarn_trades", 2),
      (std::vector<std::vector<std::string>>{{"BUY", "first_layer_rsi=7.14:order=700000000000000001:verified_fill"}}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_lots WHERE status='OPEN'"), 1);
  EXPECT_EQ(count(ledger(), ",BUY,"), 1u);
  EXPECT_FALSE(state("SOL-USDT:pending_order"));
  EXPECT_EQ(order_posts().size(), 1u) << "the booked fill is not bought again";
}

}  // namespace
}  // namespace zarner
