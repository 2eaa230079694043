// Live execution against a real ledger database and a scripted client: the
// free-balance skips, the fee netted by its currency and sign, the bookings
// with ":order=…:verified_fill", the accountant's rows, the pending-order
// record written before the order leaves, and what each failure leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "ledger/inventory.h"
#include "ledger/record_buy.h"
#include "ledger/store.h"
#include "live_client.h"
#include "strategy/indicators.h"
#include "strategy/trade_execution.h"

namespace zarner {
namespace {

using std::nullopt;
using test::CapturedOutput;
using test::make_fill;

// Only the price is filled in and the six other readings stay empty. The tests pass a price that
// often differs from the fill's average, so a booking made at the indicator price instead of the
// fill price would show up.
Indicators at(double price) { return Indicators{price, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt}; }

// This is the bare reason as the strategy gives it. The ledger row carries it with
// ":order=<id>:verified_fill" appended, while the accountant's row and the pending-order record
// carry it unchanged.
const std::string kReason = "first_layer_rsi=35.20";
const std::string kSellReason = "sell_exact_layer:id=1:entry=1000.0000:profit=1.25%/$0.63";

class LiveExecution : public test::LiveTradeTest {};

// Runs one complete buy per fee case and checks the same net figures in four places: the printed
// lines, the ledger row, the accountant's row and the stored state. A negative fee is a charge and
// a positive one a rebate.
TEST_F(LiveExecution, BuyNetsTheFeeByItsCurrencyAndSign) {
  struct Case {
    std::string name;
    double fee;
    std::string fee_ccy;
    double net_qty, net_cost;
    std::string shown_ccy, stored_ccy;
    double fee_usdt;
  };
  const double qty = 0.001, avg = 64800.0, gross = qty * avg;
  // The gross is 0.001 * 64800 = 64.8. A base-coin fee of -0.000001 lowers the quantity to
  // 0.000999 and leaves the cost at 64.8; a fee of -0.0648 USDT leaves the quantity and raises the
  // cost to 64.8648. A fee in some other currency, or in one that is not a readable name, changes
  // neither figure and counts as 0 USDT.
  const std::vector<Case> cases = {
      {"charged in the base coin", -0.000001, "ETH", qty + -0.000001, gross, "ETH", "ETH", 0.000001 * avg},
      {"charged in USDT", -0.0648, "USDT", qty, gross - -0.0648, "USDT", "USDT", 0.0648},
      {"a rebate in the base coin", 0.000002, "ETH", qty + 0.000002, gross, "ETH", "ETH", 0.000002 * avg},
      {"lower-case currency", -0.000001, "eth", qty + -0.000001, gross, "ETH", "ETH", 0.000001 * avg},
      {"another currency", -0.01, "OKB", qty, gross, "OKB", "OKB", 0.0},
      {"no currency", -0.01, "", qty, gross, "unknown", "", 0.0},
      {"a currency with a line break", -0.000001, "ETH\nX", qty, gross, "unknown", "", 0.0},
  };
  for (const Case& c : cases) {
    // The scripted exchange answers order id 1001 in every case, so each case needs its own store
    // to expect exactly one row. The restarted counter is what makes "zarnbuy1" right each time.
    fresh_case();
    test::LiveClient client;
    client.free["USDT"] = 100.0;
    // A balance snapshot is held before the buy, so that its absence at the end proves the
    // execution dropped it; without this line the last check of the loop would pass by itself.
    client.prime_snapshot();
    client.fill_for = [&](const std::string& id) { return make_fill(id, qty, avg, c.fee, c.fee_ccy); };
    CapturedOutput out;
    EXPECT_TRUE(execute_buy(client, "ETH-USDT", at(64000.0), kReason, 64.8)) << c.name;
    // The submitted line shows the requested amount, and the verified line shows figures taken
    // from the fill. A currency that cannot be shown prints as "unknown", which also keeps a line
    // break in it from splitting the log line.
    EXPECT_EQ(out.text(), "[LIVE BUY SUBMITTED] ETH-USDT requested=$64.80 order=1001 reason=" + kReason +
                              "\n[VERIFIED BUY] ETH-USDT order=1001 net_qty=" + fixed(c.net_qty, 10) +
                              " avg=64800.0000000000 net_cost=$" + fixed(c.net_cost, 6) + " fee=" + fixed(c.fee, 10) +
                              " " + c.shown_ccy + "\n")
        << c.name;
    // The whole call log is compared, so an extra balance request, a second order or a changed
    // order of steps fails here.
    EXPECT_EQ(client.private_calls,
              (std::vector<std::string>{"available USDT", "buy ETH-USDT 64.80 zarnbuy1", "wait ETH-USDT 1001"}))
        << c.name;
    const auto rows = trades();
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0].side, "BUY");
    // The booked price is the fill's average of 64800, not the 64000 passed in as the indicator
    // price.
    EXPECT_EQ(rows[0].price, avg);
    EXPECT_DOUBLE_EQ(rows[0].qty, c.net_qty) << c.name;
    EXPECT_DOUBLE_EQ(rows[0].usdt_value, c.net_cost) << c.name;
    EXPECT_EQ(rows[0].reason, kReason + ":order=1001:verified_fill");
    const auto books = executions();
    ASSERT_EQ(books.size(), 1u) << c.name;
    EXPECT_EQ(books[0].order_id, "1001");
    EXPECT_EQ(books[0].side, "BUY");
    EXPECT_EQ(books[0].state, "filled");
    EXPECT_EQ(books[0].gross_qty, qty);
    EXPECT_DOUBLE_EQ(books[0].net_qty, c.net_qty) << c.name;
    EXPECT_EQ(books[0].gross_quote, gross);
    EXPECT_DOUBLE_EQ(books[0].net_quote, c.net_cost) << c.name;
    EXPECT_EQ(books[0].fee, c.fee);
    // The stored currency can differ from the printed one: "eth" is stored as "ETH", and an
    // unusable name is stored as empty text where the log says "unknown".
    EXPECT_EQ(books[0].fee_ccy, c.stored_ccy) << c.name;
    EXPECT_DOUBLE_EQ(books[0].fee_usdt, c.fee_usdt) << c.name;
    EXPECT_EQ(books[0].reason, kReason);
    // The anchor for later buys is stored as text and also comes from the fill, so it reads
    // 64800.0 rather than 64000.0.
    EXPECT_EQ(get_state("ETH-USDT:last_buy_price"), "64800.0");
    // Once the fill is booked the pending record must be gone, because a record left behind makes
    // the next buy of the pair throw.
    EXPECT_EQ(pending_text(), nullopt) << c.name;
    EXPECT_FALSE(client.has_snapshot()) << c.name;
  }
}

TEST_F(LiveExecution, SellNetsTheFeeByItsCurrencyAndSign) {
  struct Case {
    std::string name;
    double fee;
    std::string fee_ccy;
    double reduction, proceeds;
    std::string shown_ccy;
  };
  // The gross is 0.05 * 1000 = 50. A fee of -0.05 USDT lowers the proceeds to 49.95, whereas a fee
  // of -0.00005 ETH leaves the proceeds at 50 and takes 0.05005 out of the inventory, since the
  // coin paid as fee has left the account too.
  const std::vector<Case> cases = {
      {"charged in USDT", -0.05, "USDT", 0.05, 50.0 + -0.05, "USDT"},
      {"charged in the base coin", -0.00005, "ETH", 0.05 - -0.00005, 50.0, "ETH"},
      {"a rebate in USDT", 0.01, "USDT", 0.05, 50.0 + 0.01, "USDT"},
      {"no currency", -0.05, "", 0.05, 50.0, "unknown"},
  };
  for (const Case& c : cases) {
    fresh_case();
    test::LiveClient client;
    // Writes the open lot straight into the ledger, so the sale has something to close. This adds
    // a trade row but no accountant row, hence two trades and one execution below.
    record_buy("ETH-USDT", 990.0, 0.05, 49.5, "first_layer_rsi=30.00:order=900:verified_fill");
    client.free["ETH"] = 0.05;
    client.fill_for = [&](const std::string& id) { return make_fill(id, 0.05, 1000.0, c.fee, c.fee_ccy); };
    CapturedOutput out;
    execute_sell(client, "ETH-USDT", at(1001.0), 0.05, kSellReason);
    EXPECT_EQ(out.text(), "[LIVE SELL SUBMITTED] ETH-USDT requested_qty=0.0500000000 order=1001 reason=" +
                              kSellReason + "\n[VERIFIED SELL] ETH-USDT order=1001 inventory_qty=" +
                              fixed(c.reduction, 10) + " avg=1000.0000000000 net_proceeds=$" + fixed(c.proceeds, 6) +
                              " fee=" + fixed(c.fee, 10) + " " + c.shown_ccy + "\n")
        << c.name;
    const auto rows = trades();
    ASSERT_EQ(rows.size(), 2u) << c.name;
    EXPECT_EQ(rows[1].side, "SELL");
    EXPECT_EQ(rows[1].price, 1000.0);
    EXPECT_DOUBLE_EQ(rows[1].qty, c.reduction) << c.name;
    EXPECT_DOUBLE_EQ(rows[1].usdt_value, c.proceeds) << c.name;
    EXPECT_EQ(rows[1].reason, kSellReason + ":order=1001:verified_fill");
    const auto books = executions();
    ASSERT_EQ(books.size(), 1u);
    EXPECT_EQ(books[0].side, "SELL");
    EXPECT_DOUBLE_EQ(books[0].net_qty, c.reduction) << c.name;
    EXPECT_DOUBLE_EQ(books[0].net_quote, c.proceeds) << c.name;
    EXPECT_EQ(books[0].reason, kSellReason);
    // The lot counts as closed even when the base-coin fee makes the reduction 0.05005, slightly
    // more than the 0.05 that was bought.
    EXPECT_EQ(open_inventory("ETH-USDT").layers, 0) << c.name;
    EXPECT_EQ(pending_text(), nullopt);
  }
}

// The account holds 0.04 of the 0.05 asked for, so the order is sent for 0.04. The ledger is
// reduced by the filled 0.04 as well, which leaves 0.01 open as one layer.
TEST_F(LiveExecution, SellIsCappedAtTheFreeBaseBalanceAndBooksOnlyTheFill) {
  record_buy("ETH-USDT", 990.0, 0.05, 49.5, "first_layer_rsi=30.00:order=900:verified_fill");
  client_.free["ETH"] = 0.04;
  client_.fill_for = [](const std::string& id) { return make_fill(id, 0.04, 1000.0, -0.04, "USDT"); };
  CapturedOutput out;
  execute_sell(client_, "ETH-USDT", at(1001.0), 0.05, kSellReason);
  // Entry 0 of the log is the balance request, so entry 1 is the order itself.
  EXPECT_EQ(client_.private_calls[1], "sell ETH-USDT 0.04 zarnsell1");
  const Inventory inv = open_inventory("ETH-USDT");
  EXPECT_EQ(inv.layers, 1);
  EXPECT_NEAR(inv.qty, 0.01, 1e-15);
  EXPECT_NE(out.text().find("requested_qty=0.0400000000 order=1001"), std::string::npos);
}

// A lot bought with the fee taken in the coin has more decimals than a sell
// can carry. Cut down, its sale would leave a remnant open as a lot of its own,
// counted as a layer and taken as the next buy's anchor; it is sold whole
// instead, the last part of a step coming from the pair's other coin.
TEST_F(LiveExecution, ALotWithMoreDecimalsThanASellCarriesIsSoldWhole) {
  record_buy("ETH-USDT", 990.0, 0.0509693878, 50.0, "first_layer_rsi=30.00:order=900:verified_fill");
  record_buy("ETH-USDT", 970.0, 0.0518153527, 50.0, "next_layer:order=901:verified_fill");
  client_.free["ETH"] = 0.0509693878 + 0.0518153527;
  // The lot of 0.0518153527 is rounded up to eight decimals, 0.05181536. The extra 0.0000000073 is
  // covered by the coin of the first lot, which is why the free balance above is the sum of both
  // lots.
  client_.fill_for = [](const std::string& id) { return make_fill(id, 0.05181536, 985.0, -0.05, "USDT"); };
  CapturedOutput out;
  execute_sell(client_, "ETH-USDT", at(985.0), 0.0518153527, kSellReason);
  EXPECT_EQ(client_.private_calls[1], "sell ETH-USDT 0.05181536 zarnsell1");
  const Inventory inv = open_inventory("ETH-USDT");
  EXPECT_EQ(inv.layers, 1) << "no remnant of the sold lot stays open";
  // The first lot gives up the rounding difference: 0.0509693878 - 0.0000000073 = 0.0509693805
  // remains.
  EXPECT_NEAR(inv.qty, 0.0509693878 + 0.0518153527 - 0.05181536, 1e-15);
  EXPECT_EQ(get_state("ETH-USDT:last_buy_price"), "990.0") << "the anchor is the lot that is left";
  const std::string text = out.text();
  EXPECT_NE(text.find("requested_qty=0.0518153600 order=1001"), std::string::npos) << text;
}

TEST_F(LiveExecution, ALotThatIsAllTheFreeCoinIsSoldAsFarAsTheStepAllows) {
  record_buy("ETH-USDT", 990.0, 0.0509693878, 50.0, "first_layer_rsi=30.00:order=900:verified_fill");
  client_.free["ETH"] = 0.0509693878;
  client_.fill_for = [](const std::string& id) { return make_fill(id, 0.05096938, 1005.0, -0.05, "USDT"); };
  CapturedOutput out;
  execute_sell(client_, "ETH-USDT", at(1005.0), 0.0509693878, kSellReason);
  // Never more than is held: the size is cut to 0.05096938, and that is the
  // size shown and checked.
  EXPECT_EQ(client_.private_calls[1], "sell ETH-USDT 0.05096938 zarnsell1");
  EXPECT_NE(out.text().find("requested_qty=0.0509693800 order=1001"), std::string::npos) << out.text();
}

// OKX takes a sale only in whole steps of the pair's lot size and at least its
// minimum size; the rules are asked once the free balance is known.
TEST_F(LiveExecution, ASaleIsSentInWholeStepsOfThePairsLotSize) {
  struct Case {
    std::string name;
    double lot, free;
    LotRules rules;
    std::string sent;  // the size sent; "" when a skip line is printed instead
    std::string line;  // the first console line
  };
  const LotRules eth{{1, 6}, {1, 4}}, ton{{1, 4}, {1, 1}}, sol{{1, 6}, {1, 3}};
  const std::vector<Case> cases = {
      {"the lot is all the coin", 0.029468502, 0.029468502, eth, "0.029468",
       "[LIVE SELL SUBMITTED] ETH-USDT requested_qty=0.0294680000 order=1001 reason=" + kSellReason},
      {"the cheaper of two lots", 0.029468502, 0.058937004, eth, "0.029469",
       "[LIVE SELL SUBMITTED] ETH-USDT requested_qty=0.0294690000 order=1001 reason=" + kSellReason},
      {"a step of 0.0001", 2.49750249, 4.9950049, ton, "2.4976",
       "[LIVE SELL SUBMITTED] ETH-USDT requested_qty=2.4976000000 order=1001 reason=" + kSellReason},
      {"below the minimum size", 0.0005, 1.0, sol, "",
       "[SELL SKIP] ETH-USDT 0.0005 ETH is below the pair's minimum size of 0.001 ETH"},
      {"free below the minimum size", 0.05, 0.0009999, sol, "",
       "[SELL SKIP] ETH-USDT 0.000999 ETH is below the pair's minimum size of 0.001 ETH"},
      {"less free than a step", 0.05, 0.0000009, eth, "",
       "[SELL SKIP] ETH-USDT no available ETH: no whole lot step of 0.000001 ETH is free"},
  };
  for (const Case& c : cases) {
    fresh_case();
    test::LiveClient client;
    record_buy("ETH-USDT", 990.0, c.lot, 30.0, "first_layer_rsi=30.00:order=900:verified_fill");
    // Whatever is free beyond the lot is a dearer lot of the pair.
    if (c.free > c.lot) record_buy("ETH-USDT", 995.0, c.free - c.lot, 30.0, "next_layer:order=901:verified_fill");
    client.free["ETH"] = c.free;
    client.rules_for = [&](const std::string& inst_id) {
      EXPECT_EQ(inst_id, "ETH-USDT");
      return c.rules;
    };
    const double sent = c.sent.empty() ? 0.0 : std::stod(c.sent);
    client.fill_for = [&](const std::string& id) { return make_fill(id, sent, 1000.0, -sent, "USDT"); };
    CapturedOutput out;
    execute_sell(client, "ETH-USDT", at(1000.0), c.lot, kSellReason);
    const std::string text = out.text();
    EXPECT_EQ(text.substr(0, text.find('\n')), c.line) << c.name;
    EXPECT_EQ(client.rules_asked, 1) << c.name;
    if (c.sent.empty()) {
      EXPECT_EQ(text, c.line + "\n") << c.name;
      EXPECT_EQ(client.orders_placed(), 0) << c.name;
      EXPECT_EQ(pending_text(), nullopt) << c.name;
      EXPECT_NEAR(open_inventory("ETH-USDT").qty, std::max(c.free, c.lot), 1e-15) << c.name;
      continue;
    }
    EXPECT_EQ(client.private_calls[1], "sell ETH-USDT " + c.sent + " zarnsell1") << c.name;
    // The record holds the size sent: the fill is checked against it.
    ASSERT_TRUE(client.pending_at_post[0].has_value()) << c.name;
    EXPECT_NE(client.pending_at_post[0]->find("\"sz\":\"" + c.sent + "\""), std::string::npos) << c.name;
    ASSERT_EQ(trades().back().side, "SELL") << c.name;
    EXPECT_EQ(trades().back().qty, sent) << c.name;
  }
}

// A fill of more than the size sent disagrees with the order, also when the
// lot it was decided for was larger: the size sent is what is compared.
TEST_F(LiveExecution, AFillAboveTheSizeSentIsHeldEvenWithinTheLot) {
  record_buy("ETH-USDT", 990.0, 0.029468502, 30.0, "first_layer_rsi=30.00:order=900:verified_fill");
  client_.free["ETH"] = 0.029468502;
  client_.rules_for = [](const std::string&) { return LotRules{{1, 6}, {1, 4}}; };
  client_.fill_for = [](const std::string& id) { return make_fill(id, 0.0294685, 1000.0, -0.03, "USDT"); };
  CapturedOutput out;
  execute_sell(client_, "ETH-USDT", at(1000.0), 0.029468502, kSellReason);
  EXPECT_NE(out.text().find("disagrees with the order sent: its fill of 0.0294685 is above the 0.029468 sent"),
            std::string::npos)
      << out.text();
  EXPECT_EQ(trades().size(), 1u);
  EXPECT_NE(pending_text(), nullopt);
}

// Rules that cannot be had send no sale: one error line names what was wrong,
// the pair's work goes on, nothing is recorded or booked, and the next sale
// asks for them again.
TEST_F(LiveExecution, NoRulesNoSale) {
  record_buy("ETH-USDT", 990.0, 0.05, 49.5, "first_layer_rsi=30.00:order=900:verified_fill");
  client_.free["ETH"] = 0.05;
  client_.rules_for = [](const std::string&) -> LotRules {
    throw ExchangeError("OKX instrument ETH-USDT cannot be traded: its state is 'suspend'");
  };
  CapturedOutput out;
  for (int scan = 1; scan <= 2; ++scan) {
    EXPECT_NO_THROW(execute_sell(client_, "ETH-USDT", at(1001.0), 0.05, kSellReason));
    EXPECT_EQ(client_.rules_asked, scan);
  }
  const std::string line = "[ERROR] ETH-USDT: OKX instrument ETH-USDT cannot be traded: its state is 'suspend'\n";
  EXPECT_EQ(out.text(), line + line);
  EXPECT_EQ(client_.orders_placed(), 0);
  EXPECT_EQ(pending_text(), nullopt);
  EXPECT_EQ(trades().size(), 1u);
  // With nothing free the rules are not asked at all.
  client_.free["ETH"] = 0.0;
  execute_sell(client_, "ETH-USDT", at(1001.0), 0.05, kSellReason);
  EXPECT_EQ(client_.rules_asked, 2);
}

TEST_F(LiveExecution, TooLittleFreeBalanceSkipsWithoutAnOrder) {
  struct Case {
    std::string name;
    bool buy;
    std::optional<double> free;  // nothing: the account does not hold the coin
    std::string line;
  };
  const std::vector<Case> cases = {
      {"buy, a cent short", true, 2.99, "[BUY SKIP] ETH-USDT insufficient USDT\n"},
      {"buy, no USDT at all", true, nullopt, "[BUY SKIP] ETH-USDT insufficient USDT\n"},
      {"buy, an unreadable balance", true, std::nan(""), "[BUY SKIP] ETH-USDT insufficient USDT\n"},
      {"sell, no free coin", false, 0.0, "[SELL SKIP] ETH-USDT no available ETH\n"},
      {"sell, a coin the account does not hold", false, nullopt, "[SELL SKIP] ETH-USDT no available ETH\n"},
      {"sell, a negative balance", false, -1.0, "[SELL SKIP] ETH-USDT no available ETH\n"},
      // The rest frozen by an order placed elsewhere: what is free cuts to a
      // size of 0 at the lot size, which no order can sell.
      {"sell, less free than the size step", false, 0.000000004,
       "[SELL SKIP] ETH-USDT no available ETH: no whole lot step of 0.00000001 ETH is free\n"},
      {"sell, half the size step", false, 0.0000000049999,
       "[SELL SKIP] ETH-USDT no available ETH: no whole lot step of 0.00000001 ETH is free\n"},
      {"sell, just under the size step", false, 0.0000000099999,
       "[SELL SKIP] ETH-USDT no available ETH: no whole lot step of 0.00000001 ETH is free\n"},
  };
  for (const Case& c : cases) {
    test::LiveClient client;
    if (c.free) client.free[c.buy ? "USDT" : "ETH"] = *c.free;
    client.prime_snapshot();
    CapturedOutput out;
    if (c.buy) {
      EXPECT_FALSE(execute_buy(client, "ETH-USDT", at(100.0), kReason, 3.0)) << c.name;
    } else {
      execute_sell(client, "ETH-USDT", at(100.0), 0.03, kSellReason);
    }
    EXPECT_EQ(out.text(), c.line) << c.name;
    EXPECT_EQ(client.private_calls.size(), 1u) << c.name;
    EXPECT_EQ(client.orders_placed(), 0) << c.name;
    EXPECT_TRUE(client.has_snapshot()) << c.name;
  }
  EXPECT_TRUE(trades().empty());
  EXPECT_EQ(pending_text(), nullopt);
}

// A size that the order's own record would be refused for (a buy of less
// than a cent) is refused before the record is written: nothing is stored
// that the next scan could not read, and no order leaves.
TEST_F(LiveExecution, AnOrderWhoseRecordWouldBeUnreadableIsNeverSent) {
  client_.free["USDT"] = 100.0;
  CapturedOutput out;
  EXPECT_THROW(execute_buy(client_, "ETH-USDT", at(64000.0), kReason, 0.004), BookingError);
  EXPECT_EQ(client_.orders_placed(), 0);
  EXPECT_EQ(pending_text(), nullopt);
  EXPECT_EQ(out.text(), "");
}

// The other side of the 2.99 case above: a balance equal to the amount is enough, so the
// comparison must not demand more than the order needs.
TEST_F(LiveExecution, FreeBalanceExactlyTheAmountPlacesTheOrder) {
  client_.free["USDT"] = 3.0;
  client_.fill_for = [](const std::string& id) { return make_fill(id, 0.03, 100.0, 0.0, ""); };
  CapturedOutput out;
  EXPECT_TRUE(execute_buy(client_, "ETH-USDT", at(100.0), kReason, 3.0));
  EXPECT_EQ(client_.orders_placed(), 1);
  EXPECT_EQ(trades().size(), 1u);
}

TEST_F(LiveExecution, CanceledOrderWithAPartFillIsBookedWithItsPartFigures) {
  client_.free["USDT"] = 100.0;
  client_.fill_for = [](const std::string& id) { return make_fill(id, 0.0004, 64800.0, 0.0, "", "canceled"); };
  CapturedOutput out;
  EXPECT_TRUE(execute_buy(client_, "ETH-USDT", at(64000.0), kReason, 64.8));
  const auto rows = trades();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].qty, 0.0004);
  EXPECT_EQ(rows[0].usdt_value, 0.0004 * 64800.0);
  ASSERT_EQ(executions().size(), 1u);
  EXPECT_EQ(executions()[0].state, "canceled");
  EXPECT_EQ(executions()[0].status, "VERIFIED");
}

// Netted figures that are no finite numbers above 0 mean the record is wrong,
// not that the order is over: nothing is booked and the pair stays held.
TEST_F(LiveExecution, FillThatCannotBeBookedRecordsNothingAndHoldsThePair) {
  struct Case {
    std::string name;
    bool buy;
    Fill fill;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"buy fee in the base coin eats the fill", true, make_fill("1001", 0.001, 64800.0, -0.001, "ETH"),
       "could not be booked: Verified buy 1001 produced invalid net values: qty=0.0, cost=64.8"},
      {"buy fee larger than the fill", true, make_fill("1001", 0.001, 64800.0, -0.002, "ETH"),
       "disagrees with the order sent: its fee of -0.002 ETH is above the 0.001 ETH of the fill"},
      {"buy with a nan fee in USDT", true, make_fill("1001", 0.001, 64800.0, std::nan(""), "USDT"),
       "disagrees with the order sent: its fee of nan USDT is above the 64.8 USDT of the fill"},
      {"sell fee eats the proceeds", false, make_fill("1001", 0.05, 1000.0, -50.0, "USDT"),
       "could not be booked: Verified sell 1001 produced invalid net values: qty=0.05, proceeds=0.0"},
      {"sell of more than was sent", false, make_fill("1001", 0.06, 1000.0, -0.06, "USDT"),
       "disagrees with the order sent: its fill of 0.06 is above the 0.05 sent"},
      {"buy without an average price", true, make_fill("1001", 0.001, 0.0, 0.0, ""),
       "could not be booked: Verified buy 1001 produced an invalid average price: avg=0.0"},
      // Exactly the amount sent, at a price no market gave: 6.48 million coins.
      {"buy at 1e-8 of the decision's price", true, make_fill("1001", 6480000.0, 0.00001, 0.0, ""),
       "disagrees with the order sent: its average price of 1e-05 is far from the 64000.0 the order was decided at"},
      {"buy just below half the decision's price", true, make_fill("1001", 0.002, 31999.0, 0.0, ""),
       "disagrees with the order sent: its average price of 31999.0 is far from the 64000.0 the order was decided "
       "at"},
      {"sell above twice the decision's price", false, make_fill("1001", 0.05, 2000.5, -0.1, "USDT"),
       "disagrees with the order sent: its average price of 2000.5 is far from the 1000.0 the order was decided at"},
  };
  for (const Case& c : cases) {
    fresh_case();
    test::LiveClient client;
    client.free = {{"USDT", 100.0}, {"ETH", 1.0}};
    client.fill_for = [&](const std::string&) { return c.fill; };
    CapturedOutput out;
    if (c.buy) {
      EXPECT_FALSE(execute_buy(client, "ETH-USDT", at(64000.0), kReason, 64.8)) << c.name;
    } else {
      execute_sell(client, "ETH-USDT", at(1000.0), 0.05, kSellReason);
    }
    const std::string text = out.text();
    const std::string held = std::string("[PENDING HELD] ETH-USDT order=") + (c.buy ? "zarnbuy1 " : "zarnsell1 ") +
                             c.why + "; no new order for the pair until it is settled\n";
    EXPECT_TRUE(text.ends_with("\n" + held)) << c.name << "\n" << text;
    EXPECT_EQ(text.find("[VERIFIED"), std::string::npos) << c.name;
    EXPECT_TRUE(trades().empty()) << c.name;
    EXPECT_TRUE(executions().empty()) << c.name;
    EXPECT_NE(pending_text(), nullopt) << c.name << ": a fill that cannot be booked holds the pair";
  }
}

// The ledger and the accountant are booked separately. When the accountant's insert fails, the
// trade must still reach the ledger and the pending record must still be cleared, since the coins
// were really bought; the error is raised only after that.
TEST_F(LiveExecution, AccountantFailureStillBooksThenRaises) {
  break_accountant_table();
  client_.free["USDT"] = 100.0;
  client_.prime_snapshot();
  CapturedOutput out;
  try {
    execute_buy(client_, "ETH-USDT", at(64000.0), kReason, 64.8);
    FAIL() << "the accountant's failure was swallowed";
  } catch (const StoreError& e) {
    // The broken table is a view, and SQLite says so when an insert into it is refused. Finding
    // the word shows that the error comes from the accountant's insert and not from some other
    // store failure.
    EXPECT_NE(std::string(e.what()).find("view"), std::string::npos) << e.what();
  }
  // The default fill is 0.001 with a fee of -0.000001 ETH, which nets to 0.000999.
  EXPECT_NE(out.text().find("\n[VERIFIED BUY] ETH-USDT order=1001 net_qty=0.0009990000 "), std::string::npos);
  const auto rows = trades();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].reason, kReason + ":order=1001:verified_fill");
  EXPECT_EQ(open_inventory("ETH-USDT").layers, 1);
  EXPECT_EQ(pending_text(), nullopt);
  EXPECT_FALSE(client_.has_snapshot());
}

// The trade ledger's line comes after the booking's commit: when it fails, the
// fill is still shown as booked, and an accountant's failure before it is not
// lost behind it.
TEST_F(LiveExecution, FailedLedgerLineStillShowsTheBookingAndEveryError) {
  for (const bool accountant_fails : {false, true}) {
    fresh_case();
    test::LiveClient client;
    client.free["USDT"] = 100.0;
    s().TRADES_CSV = dir_.file("no-such-folder/trades.csv");
    if (accountant_fails) break_accountant_table();
    CapturedOutput out;
    std::string error;
    try {
      execute_buy(client, "ETH-USDT", at(64000.0), kReason, 64.8);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_NE(out.text().find("\n[VERIFIED BUY] ETH-USDT order=1001 net_qty=0.0009990000 "), std::string::npos)
        << accountant_fails;
    EXPECT_NE(error.find("no-such-folder/trades.csv"), std::string::npos) << error;
    EXPECT_EQ(error.find("view") != std::string::npos, accountant_fails) << error;
    EXPECT_EQ(trades().size(), 1u);
    EXPECT_EQ(open_inventory("ETH-USDT").layers, 1);
    EXPECT_EQ(pending_text(), nullopt);
  }
}

// A filled record without usable figures at the end of the wait is held: the
// pair sends nothing more until a later look reads the fill.
TEST_F(LiveExecution, FillStillInDoubtAtTheEndOfTheWaitHoldsThePair) {
  client_.free["USDT"] = 100.0;
  client_.fill_for = [](const std::string&) -> Fill {
    throw FillInDoubt("Order 1001 ended as filled without a usable fill (qty=0.001, avg=0.0)");
  };
  CapturedOutput out;
  EXPECT_FALSE(execute_buy(client_, "ETH-USDT", at(64000.0), kReason, 64.8));
  EXPECT_EQ(out.text(), "[LIVE BUY SUBMITTED] ETH-USDT requested=$64.80 order=1001 reason=" + kReason +
                            "\n[PENDING HELD] ETH-USDT order=zarnbuy1 could not be booked: Order 1001 ended as filled "
                            "without a usable fill (qty=0.001, avg=0.0); no new order for the pair until it is "
                            "settled\n");
  EXPECT_TRUE(trades().empty());
  EXPECT_NE(pending_text(), nullopt);
  EXPECT_THROW(execute_buy(client_, "ETH-USDT", at(64000.0), kReason, 64.8), BookingError);
  EXPECT_EQ(client_.orders_placed(), 1);
}

TEST_F(LiveExecution, PendingOrderIsCommittedBeforeTheOrderLeaves) {
  client_.free = {{"USDT", 100.0}, {"ETH", 1.0}};
  CapturedOutput out;
  execute_buy(client_, "ETH-USDT", at(64000.0), kReason, 64.8);
  client_.fill_for = [](const std::string& id) { return make_fill(id, 0.000999, 64000.0, -0.06, "USDT"); };
  client_.answer_ord_id = "1002";
  execute_sell(client_, "ETH-USDT", at(64000.0), 0.000999, kSellReason);
  ASSERT_EQ(client_.pending_at_post.size(), 2u);
  // Each record holds the size as it is sent, the time it was written and the
  // price the order was decided at.
  EXPECT_EQ(client_.pending_at_post[0],
            "{\"cl_ord_id\":\"zarnbuy1\",\"side\":\"buy\",\"reason\":\"first_layer_rsi=35.20\",\"sz\":\"64.80\","
            "\"written_at\":\"2026-01-02T03:04:05+00:00\",\"decision_price\":\"64000.0\"}");
  EXPECT_EQ(client_.pending_at_post[1],
            "{\"cl_ord_id\":\"zarnsell2\",\"side\":\"sell\",\"reason\":\"" + kSellReason +
                "\",\"sz\":\"0.000999\",\"written_at\":\"2026-01-02T03:04:05+00:00\","
                "\"decision_price\":\"64000.0\"}");
  EXPECT_EQ(pending_text(), nullopt);
}

TEST_F(LiveExecution, EveryFailureAfterTheRecordKeepsItAndNoSecondOrderLeaves) {
  struct Case {
    std::string name;
    std::string failing_call;
    std::string kept;  // the record after the failure
  };
  const std::string before = "{\"cl_ord_id\":\"zarnbuy1\",\"side\":\"buy\",\"reason\":\"" + kReason +
                             "\",\"sz\":\"64.80\",\"written_at\":\"2026-01-02T03:04:05+00:00\","
                             "\"decision_price\":\"64000.0\"}";
  const std::string after = "{\"cl_ord_id\":\"zarnbuy1\",\"side\":\"buy\",\"reason\":\"" + kReason +
                            "\",\"sz\":\"64.80\",\"written_at\":\"2026-01-02T03:04:05+00:00\","
                            "\"decision_price\":\"64000.0\",\"ord_id\":\"1001\"}";
  const std::vector<Case> cases = {
      {"the placement's outcome is unknown", "buy ETH-USDT 64.80 zarnbuy1", before},
      {"the wait times out", "wait ETH-USDT 1001", after},
  };
  for (const Case& c : cases) {
    fresh_case();
    test::LiveClient client;
    client.free["USDT"] = 100.0;
    client.on_call = [&](const std::string& call) {
      if (call == c.failing_call && call.starts_with("wait")) {
        throw OrderTimeout("Timed out waiting for order 1001; last_state=live");
      }
      if (call == c.failing_call) throw TransportError("OKX request failed: timed out");
    };
    CapturedOutput out;
    EXPECT_THROW(execute_buy(client, "ETH-USDT", at(64000.0), kReason, 64.8), ExchangeError) << c.name;
    EXPECT_EQ(pending_text(), c.kept) << c.name;
    EXPECT_TRUE(trades().empty()) << c.name;
    // Without the settlement, a later buy of the pair is refused before it is sent.
    EXPECT_THROW(execute_buy(client, "ETH-USDT", at(64000.0), kReason, 64.8), BookingError) << c.name;
    EXPECT_EQ(client.orders_placed(), 1) << c.name;
    EXPECT_EQ(pending_text(), c.kept) << c.name;
  }
}

// OKX's order ids are 1 to 32 decimal digits. Any other text (an echoed
// passphrase of letters and digits among them) never reaches a line, a
// booking or the store: the order is known by its client order id.
TEST_F(LiveExecution, ExchangeOrderIdNotOfOkxsFormIsReplacedByTheClientOrderId) {
  const std::vector<std::string> answers = {"",         "12\n34", "1001 ",           "abc-123", std::string(33, '7'),
                                            "\xd9\xa1", "Passw0rd9", std::string(64, '7'), "-1001",  "1e3"};
  for (const std::string& answer : answers) {
    fresh_case();
    test::LiveClient client;
    client.free["USDT"] = 100.0;
    client.answer_ord_id = answer;
    CapturedOutput out;
    execute_buy(client, "ETH-USDT", at(64000.0), kReason, 64.8);
    const std::string text = out.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_TRUE(text.starts_with("[LIVE BUY SUBMITTED] ETH-USDT requested=$64.80 order=zarnbuy1 reason=")) << text;
    EXPECT_NE(text.find("\n[VERIFIED BUY] ETH-USDT order=zarnbuy1 net_qty="), std::string::npos) << text;
    EXPECT_EQ(client.private_calls[2], "wait ETH-USDT zarnbuy1");
    ASSERT_EQ(trades().size(), 1u);
    EXPECT_EQ(trades()[0].reason, kReason + ":order=zarnbuy1:verified_fill");
    EXPECT_EQ(executions()[0].order_id, "zarnbuy1");
    EXPECT_EQ(text.find(answer.empty() ? std::string("\n\n") : answer), std::string::npos) << text;
  }
  // 32 digits are still an order id.
  fresh_case();
  client_.free["USDT"] = 100.0;
  client_.answer_ord_id = std::string(32, '7');
  CapturedOutput out;
  execute_buy(client_, "ETH-USDT", at(64000.0), kReason, 64.8);
  EXPECT_EQ(trades()[0].reason, kReason + ":order=" + std::string(32, '7') + ":verified_fill");
}

// The quantity is checked before the balance is requested, so nothing is printed or called. Nan
// belongs in the list because "qty <= 0" is false for it.
TEST_F(LiveExecution, SellOfAQuantityThatIsNotAboveZeroAsksNothing) {
  for (double qty : {0.0, -0.01, std::nan("")}) {
    CapturedOutput out;
    EXPECT_THROW(execute_sell(client_, "ETH-USDT", at(100.0), qty, kSellReason), BookingError) << qty;
    EXPECT_EQ(out.text(), "");
  }
  EXPECT_TRUE(client_.private_calls.empty());
}

}  // namespace
}  // namespace zarner
