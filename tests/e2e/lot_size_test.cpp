// The built bot selling live against the local exchange, which refuses a size
// that is no multiple of the pair's lot size (51121) or below its minimum
// (51020) as OKX does: every sale is sent in whole steps of the pair's lot
// size and taken at once, a sale below the minimum is never sent, and rules
// that cannot be had hold the sale back without stopping the bot.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "live_bot.h"

namespace zarner {
namespace {

using test::calm_btc;
using test::count;
using test::Prices;
using test::repeat;

class LotSizes : public test::LiveBot {
 protected:
  // SOL-USDT at `price` for 40 minutes (no buy: 1 USDT is all there is), the
  // account holding `sol` coins, and SOL-USDT's rules as given ("" for the
  // exchange's own, OKX's 0.000001 and 0.001).
  void start(double price, const std::string& sol, const std::string& lot_sz = "",
             const std::string& min_sz = "") {
    const Prices prices = repeat(price, 40);
    auto scenario = nlohmann::ordered_json::parse(
        test::step_scenario(prices, calm_btc(prices.size()), {{"USDT", "1"}, {"SOL", sol}}));
    for (auto& instrument : scenario["instruments"]) {
      if (instrument["instId"] != "SOL-USDT") continue;
      if (!lot_sz.empty()) instrument["lotSz"] = lot_sz;
      if (!min_sz.empty()) instrument["minSz"] = min_sz;
    }
    start_exchange(scenario.dump());
  }

  std::vector<local_okx::LoggedRequest> rules_requests() { return exchange().requests("/api/v5/public/instruments"); }

  // The sizes of the sales the exchange took, as sent.
  std::vector<std::string> sold_sizes() {
    std::vector<std::string> sizes;
    for (const auto& order : exchange()->orders()) {
      if (order["side"] == "sell") sizes.push_back(order["sz"]);
    }
    return sizes;
  }

  // No placement was refused: every POST answered code "0".
  void expect_no_refusal(const std::string& out) {
    for (const auto& post : order_posts()) EXPECT_EQ(post.status, 200);
    EXPECT_EQ(exchange()->orders().size(), order_posts().size()) << "a placement was refused";
    EXPECT_EQ(out.find("51121"), std::string::npos) << out;
    EXPECT_EQ(out.find("51020"), std::string::npos) << out;
  }
};

// A lot netted of a buy's fee in the coin has more decimals than SOL-USDT's
// step of 0.000001: it is the pair's only lot, so the sale is rounded down,
// also when the account holds coin beyond it (a remnant written off as dust
// earlier), taken at once and booked once; the remnant is closed as dust.
TEST_F(LotSizes, ALotWithMoreDecimalsThanTheStepIsSoldOnceInWholeSteps) {
  struct Case {
    const char* name;
    const char* sol;   // the account's SOL
    double remnant;    // what the account holds after the sale
  };
  const Case cases[] = {
      {"the lot is all the coin", "0.029468502", 0.000000502},
      {"coin of no lot beside it", "0.029469402", 0.000001402},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(92.0, c.sol);
    prepare_store(open_lot(90.0, 0.029468502, 2.6521652));
    const auto r = run_until(bot(), "  DUST RESET SOL-USDT");

    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("[ERROR]"), std::string::npos) << r.out;
    expect_no_refusal(r.out);
    EXPECT_EQ(count(r.out, "[LIVE SELL SUBMITTED] SOL-USDT requested_qty=0.0294680000 order="), 1u) << r.out;
    EXPECT_EQ(count(r.out, "[VERIFIED SELL] SOL-USDT "), 1u) << r.out;
    EXPECT_NE(r.out.find(" inventory_qty=0.0294680000 avg=92.0000000000 "), std::string::npos) << r.out;
    ASSERT_EQ(order_posts().size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(order_posts()[0].body)["sz"], "0.029468");
    EXPECT_EQ(sold_sizes(), (std::vector<std::string>{"0.029468"}));
    // Booked once, in the ledger and by the accountant; the remnant of
    // 0.000000502 was left open by the sale and closed by the dust reset.
    EXPECT_EQ(rows("SELECT side, qty FROM zarn_trades WHERE side='SELL'", 2),
              (std::vector<std::vector<std::string>>{{"SELL", "0.029468"}}));
    const auto dust = rows("SELECT qty FROM zarn_trades WHERE side='DUST_RESET'", 1);
    ASSERT_EQ(dust.size(), 1u);
    EXPECT_NEAR(std::stod(dust[0][0]), 0.000000502, 1e-15);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM accountant_executions WHERE side='SELL'"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_lots WHERE status='OPEN'"), 0);
    EXPECT_NEAR(exchange()->balance("SOL"), c.remnant, 1e-15);
    EXPECT_EQ(count(ledger(), ",SELL,"), 1u);
    EXPECT_FALSE(state("SOL-USDT:pending_order"));
    // The rules were asked once, unsigned, for the pair.
    ASSERT_EQ(rules_requests().size(), 1u);
    EXPECT_EQ(rules_requests()[0].target, "/api/v5/public/instruments?instType=SPOT&instId=SOL-USDT");
    EXPECT_FALSE(rules_requests()[0].has_header("OK-ACCESS-KEY"));
    std::filesystem::remove_all(work());
  }
}

// At a step of 0.0001 the cheaper of two lots is sold whole, rounded up with
// the last part of a step from the other lot, in a size OKX takes.
TEST_F(LotSizes, TheCheaperOfTwoLotsIsSoldOnceAtAStepOfATenThousandth) {
  start(91.5, "0.1081541", "0.0001", "0.01");
  prepare_store(open_lot(95.0, 0.0526263, 5.0) + open_lot(90.0, 0.0555278, 5.0));
  const auto r = run_until(bot(), "[VERIFIED SELL] SOL-USDT ");

  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("[ERROR]"), std::string::npos) << r.out;
  expect_no_refusal(r.out);
  EXPECT_EQ(sold_sizes(), (std::vector<std::string>{"0.0556"}));
  EXPECT_NE(r.out.find("[LIVE SELL SUBMITTED] SOL-USDT requested_qty=0.0556000000 order="), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("reason=sell_exact_layer:id=2:entry=90.0000:"), std::string::npos) << r.out;
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades WHERE side='SELL'"), 1);
  // No remnant of the sold lot: the dearer lot stays, holding what the account holds.
  const auto open = rows("SELECT entry_price, qty FROM zarn_lots WHERE status='OPEN'", 2);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(std::stod(open[0][0]), 95.0);
  EXPECT_NEAR(std::stod(open[0][1]), exchange()->balance("SOL"), 1e-12);
  EXPECT_NEAR(exchange()->balance("SOL"), 0.1081541 - 0.0556, 1e-12);
}

// Rules that cannot be had send no sale: each such scan shows what was wrong
// and the bot goes on; once they are read the lot is sold, once.
TEST_F(LotSizes, RulesThatCannotBeHadHoldTheSaleBackUntilTheyAreRead) {
  start(92.0, "0.05");
  prepare_store(open_lot(90.0, 0.05, 4.5));
  const std::string endpoint = "GET /api/v5/public/instruments";
  exchange()->script_answer(endpoint, {503, R"({"code":"50001","msg":"Service temporarily unavailable."})",
                                       "application/json", 1});
  exchange()->script_answer(endpoint, {200,
                                       R"({"code":"0","msg":"","data":[{"instId":"SOL-USDT","lotSz":"0.000001",)"
                                       R"("minSz":"0.001","state":"suspend"}]})",
                                       "application/json", 1});
  const auto r = run_until(bot(), "[VERIFIED SELL] SOL-USDT ");

  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  expect_in_order(r.out, {"[ERROR] SOL-USDT: OKX HTTP 503 error: GET " + exchange().base_url() +
                              "/api/v5/public/instruments?instType=SPOT&instId=SOL-USDT\n",
                          "[ERROR] SOL-USDT: OKX instrument SOL-USDT cannot be traded: its state is 'suspend'\n",
                          "[LIVE SELL SUBMITTED] SOL-USDT requested_qty=0.0500000000 order=",
                          "[VERIFIED SELL] SOL-USDT "});
  EXPECT_EQ(count(r.out, "[ERROR]"), 2u) << r.out;
  // Each scan without rules went on to the pair's summary row, the summary
  // and the accountant's audit, which still find the lot.
  expect_in_order(r.out, {"[ERROR] SOL-USDT: OKX HTTP 503 error: ", "open_coins=1 | layers=1",
                          "Inventory integrity=100.0% (1/1 symbols match)", "[ERROR] SOL-USDT: OKX instrument ",
                          "open_coins=1 | layers=1"});
  EXPECT_EQ(rules_requests().size(), 3u);
  EXPECT_EQ(order_posts().size(), 1u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_trades WHERE side='SELL'"), 1);
  expect_no_refusal(r.out);
}

// A sale below the pair's minimum size is never sent: one skip line a scan,
// no pending order, and the lot stays open.
TEST_F(LotSizes, ASaleBelowTheMinimumSizeSendsNothing) {
  start(92.0, "0.05", "", "1");
  prepare_store(open_lot(90.0, 0.05, 4.5));
  const std::string skip = "[SELL SKIP] SOL-USDT 0.05 SOL is below the pair's minimum size of 1 SOL\n";
  const auto r = run_until(bot(), skip, 3);

  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("[ERROR]"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("SUBMITTED"), std::string::npos) << r.out;
  EXPECT_TRUE(order_posts().empty());
  EXPECT_FALSE(state("SOL-USDT:pending_order"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM zarn_lots WHERE status='OPEN'"), 1);
  EXPECT_EQ(rules_requests().size(), 1u) << "rules that were read are kept";
}

}  // namespace
}  // namespace zarner
