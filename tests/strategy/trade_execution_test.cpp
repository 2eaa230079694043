// Dry-run execution against a real ledger database: the printed lines, the
// bookings with their ":order=dryrun-…:dry_run" reasons, no exchange request,
// and the refusals that must leave nothing printed or booked.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "ledger/inventory.h"
#include "ledger/store.h"
#include "strategy/indicators.h"
#include "strategy/trade_execution.h"
#include "live_client.h"
#include "strategy_fixture.h"

namespace zarner {
namespace {

using std::nullopt;
using test::CapturedOutput;
using test::ScriptedClient;

// Runs execute_buy and execute_sell against the fixture's store and compares three results: the
// captured text, the booked trades with the open inventory, and the scripted client's count of
// exchange calls. at() supplies the one market value these tests set, the price, and leaves the
// other six indicators unset. The success tests follow a dry run from printed line to booked row;
// the refusal tests expect an exception, no text, no row and, where counted, no exchange call.
Indicators at(double price) { return Indicators{price, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt}; }

class TradeExecution : public test::StrategyStoreTest {
 protected:
  std::vector<test::BookedTrade> trades() { return test::booked_trades(); }
  ScriptedClient client_;
};

// A regex fragment, not a literal id: the tests join it into larger patterns, because the ten hex
// digits differ from run to run.
const std::string kOrderId = "dryrun-[0-9a-f]{10}";

TEST_F(TradeExecution, DryRunBuyPrintsAndBooks) {
  CapturedOutput out;
  // $3.00 at 0.5 gives 6 units; all three numbers are exact in binary, so the double comparisons
  // below need no tolerance.
  EXPECT_TRUE(execute_buy(client_, "ETH-USDT", at(0.5), "first_layer_rsi=35.20", 3.0));
  EXPECT_EQ(out.text(), "[DRY BUY] ETH-USDT requested=$3.00 price=0.50000000 qty=6.00000000 reason=first_layer_rsi=35.20\n");
  const std::vector<test::BookedTrade> rows = trades();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].side, "BUY");
  EXPECT_EQ(rows[0].price, 0.5);
  EXPECT_EQ(rows[0].qty, 6.0);
  EXPECT_EQ(rows[0].usdt_value, 3.0);
  // regex_match must cover the whole string, so nothing may stand before the caller's reason or
  // after ":dry_run".
  EXPECT_TRUE(std::regex_match(rows[0].reason, std::regex("first_layer_rsi=35\\.20:order=" + kOrderId + ":dry_run")))
      << rows[0].reason;
  const Inventory inv = open_inventory("ETH-USDT");
  EXPECT_EQ(inv.qty, 6.0);
  EXPECT_EQ(inv.cost, 3.0);
  EXPECT_EQ(inv.layers, 1);
  EXPECT_EQ(get_state("ETH-USDT:last_buy_price"), "0.5");
  EXPECT_EQ(client_.exchange_calls(), 0);
}

TEST_F(TradeExecution, DryRunSellPrintsAndBooks) {
  {
    // The inner capture takes the buy's line and ends with the block, so the outer one holds the
    // sell line alone. The buy opens a layer of 3.0 / 100 = 0.03 units for the sell to close.
    CapturedOutput out;
    execute_buy(client_, "ETH-USDT", at(100.0), "first_layer_rsi=30.00", 3.0);
  }
  CapturedOutput out;
  execute_sell(client_, "ETH-USDT", at(101.25), 0.03, "sell_exact_layer:id=1:entry=100.0000:profit=1.25%/$0.04");
  EXPECT_EQ(out.text(),
            "[DRY SELL] ETH-USDT value=$3.04 price=101.25000000 qty=0.03000000 "
            "reason=sell_exact_layer:id=1:entry=100.0000:profit=1.25%/$0.04\n");
  const std::vector<test::BookedTrade> rows = trades();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].side, "SELL");
  EXPECT_EQ(rows[1].price, 101.25);
  EXPECT_EQ(rows[1].qty, 0.03);
  // The booking keeps the unrounded product, 0.03 * 101.25 = 3.0375, while the printed line rounds
  // it to $3.04.
  EXPECT_EQ(rows[1].usdt_value, 0.03 * 101.25);
  EXPECT_TRUE(std::regex_match(rows[1].reason,
                               std::regex("sell_exact_layer:id=1:entry=100\\.0000:profit=1\\.25%/\\$0\\.04:order=" +
                                          kOrderId + ":dry_run")))
      << rows[1].reason;
  EXPECT_EQ(open_inventory("ETH-USDT").layers, 0);
  EXPECT_EQ(client_.exchange_calls(), 0);
}

TEST_F(TradeExecution, BuyAtAPriceThatIsNotAboveZeroFailsBeforeAnything) {
  // NaN is false in every ordered comparison, so a plain "price <= 0" test would let it pass, and
  // infinity is above zero; both need a finiteness check.
  const std::vector<double> prices = {0.0, -0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")};
  for (double price : prices) {
    CapturedOutput out;
    EXPECT_THROW(execute_buy(client_, "ETH-USDT", at(price), "first_layer_rsi=35.20", 3.0), BookingError) << price;
    EXPECT_EQ(out.text(), "") << price;
  }
  EXPECT_TRUE(trades().empty());
}

// With ZARN_MIN_BUY_USDT at 0 a decision can grant a buy of $0.00; it must not
// show a buy that is then refused by the booking.
TEST_F(TradeExecution, BuyOfAnAmountThatIsNotAboveZeroFailsBeforeAnything) {
  const std::vector<double> amounts = {0.0, -0.0, -3.0, std::numeric_limits<double>::infinity(), std::nan("")};
  // In live mode the exchange-call count at the end matters most: it shows the refusal comes
  // before any order request.
  for (bool dry_run : {true, false}) {
    s().ZARN_DRY_RUN = dry_run;
    for (double amount : amounts) {
      CapturedOutput out;
      EXPECT_THROW(execute_buy(client_, "ETH-USDT", at(100.0), "first_layer_rsi=35.20", amount), BookingError)
          << amount;
      EXPECT_EQ(out.text(), "") << amount;
    }
  }
  // The loop leaves dry run off, so it is switched back on before the message check.
  s().ZARN_DRY_RUN = true;
  try {
    execute_buy(client_, "ETH-USDT", at(100.0), "r", 0.0);
    FAIL() << "a $0.00 buy went through";
  } catch (const BookingError& e) {
    EXPECT_STREQ(e.what(), "buy refused: amount_usdt must be a finite number above 0, got 0.0");
  }
  EXPECT_TRUE(trades().empty());
  EXPECT_EQ(client_.exchange_calls(), 0);
}

TEST_F(TradeExecution, RefusalsBeforeAnythingIsPrintedOrBooked) {
  struct Case {
    std::string name;
    std::string symbol;
    bool dry_run;
  };
  const std::vector<Case> cases = {
      {"no dash", "ETHUSDT", true},
      {"two dashes", "ETH-USDT-X", true},
      {"no dash, live", "ETHUSDT", false},
      {"two dashes, live", "ETH-USDT-X", false},
  };
  for (const Case& c : cases) {
    s().ZARN_DRY_RUN = c.dry_run;
    CapturedOutput out;
    // Price, amount and quantity are ordinary values here, which leaves the symbol as the cause of
    // the ParseError.
    EXPECT_THROW(execute_buy(client_, c.symbol, at(100.0), "r", 3.0), ParseError) << c.name;
    EXPECT_THROW(execute_sell(client_, c.symbol, at(100.0), 0.03, "r"), ParseError) << c.name;
    EXPECT_EQ(out.text(), "") << c.name;
  }
  EXPECT_TRUE(trades().empty());
  EXPECT_EQ(client_.exchange_calls(), 0);
}

TEST(DryRunOrderId, SeventeenCharactersOfFreshHex) {
  const std::string a = dry_run_order_id();
  const std::string b = dry_run_order_id();
  EXPECT_TRUE(std::regex_match(a, std::regex(kOrderId))) << a;
  EXPECT_EQ(a.size(), 17u);
  // Ten hex digits give 2^40, about 1.1 trillion, values, so evenly drawn ids would practically
  // never collide here.
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace zarner
