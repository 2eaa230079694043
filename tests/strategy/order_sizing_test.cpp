// Layer amounts and pair caps in fixed and percent mode, the dry-run and the
// live equity estimate, and the quote coin of a pair symbol.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/interrupt.h"
#include "ledger/inventory.h"
#include "live_client.h"
#include "strategy/order_sizing.h"
#include "strategy_fixture.h"
#include "support/temp_dir.h"

namespace zarner {
namespace {

using test::ScopedSettings;
using test::ScriptedClient;

// Percent mode takes the layer as 2 % and the cap as 20 % of the estimate, so 60 gives 1.2 and 12,
// and then cuts the layer to the room left: 12 - 11.5 = 0.5, and never below 0. Fixed mode applies
// no such cut, which is why 50 passes with 19 already spent against a cap of 20. A mode text other
// than the exact "percent" in these cases is sized as fixed.
TEST(OrderSizing, AmountAndCapByMode) {
  struct Case {
    std::string name;
    std::string mode;
    double buy_usdt;
    double inv_cost;
    double expected_amount, expected_cap;
  };
  // Defaults: BUY_USDT 3, MAX_USDT_PER_COIN 20, 20 layers, one pair, 2 % and
  // 20 %, so the dry-run estimate is max(20 * 1, 3 * 20) = 60.
  const std::vector<Case> cases = {
      {"fixed", "fixed", 3.0, 0.0, 3.0, 20.0},
      {"fixed below the minimum", "fixed", 0.5, 0.0, 0.5, 20.0},
      {"fixed above the cap", "fixed", 50.0, 19.0, 50.0, 20.0},
      {"Percentage is not percent", "Percentage", 3.0, 0.0, 3.0, 20.0},
      {"empty mode is fixed", "", 3.0, 0.0, 3.0, 20.0},
      {"percent, room left", "percent", 3.0, 0.0, 1.2, 12.0},
      {"percent, less room than a layer", "percent", 3.0, 11.5, 0.5, 12.0},
      {"percent, cap used up", "percent", 3.0, 12.0, 0.0, 12.0},
      {"percent, cap exceeded", "percent", 3.0, 15.0, 0.0, 12.0},
  };
  for (const Case& c : cases) {
    ScopedSettings settings;
    settings->BUY_MODE = c.mode;
    settings->BUY_USDT = c.buy_usdt;
    // The dry-run estimate grows with the number of pairs, so the percent figures hold for exactly
    // one pair here.
    settings->ZARN_COINS = {"ETH-USDT"};
    ScriptedClient client;
    Inventory inv;
    // The room under the cap is measured against the cost alone; quantity and layers can stay at
    // their defaults.
    inv.cost = c.inv_cost;
    EXPECT_DOUBLE_EQ(compute_buy_usdt(client, "ETH-USDT", inv), c.expected_amount) << c.name;
    EXPECT_DOUBLE_EQ(coin_cap_usdt(client, "ETH-USDT"), c.expected_cap) << c.name;
    // Percent mode needs an equity too, but a dry run derives it from the settings instead of
    // asking the exchange.
    EXPECT_EQ(client.exchange_calls(), 0) << c.name;
  }
}

// The estimate is the larger of cap times pairs and layer amount times layers. With no pair and 5
// layers that is max(20 * 1, 3 * 5) = 20; with three pairs it is max(30 * 3, 3 * 20) = 90.
TEST(OrderSizing, DryRunEquityEstimate) {
  struct Case {
    std::vector<std::string> pairs;
    double max_per_coin, buy_usdt;
    std::int64_t layers;
    double expected;
  };
  const std::vector<Case> cases = {
      {{"ETH-USDT"}, 20.0, 3.0, 20, 60.0},
      {{}, 20.0, 3.0, 5, 20.0},  // no pair still counts as one
      {{"ETH-USDT", "SOL-USDT", "XRP-USDT"}, 30.0, 3.0, 20, 90.0},
      {{"ETH-USDT"}, 20.0, 0.0, 20, 20.0},
  };
  for (const Case& c : cases) {
    ScopedSettings settings;
    settings->ZARN_COINS = c.pairs;
    settings->MAX_USDT_PER_COIN = c.max_per_coin;
    settings->BUY_USDT = c.buy_usdt;
    settings->MAX_LAYERS_PER_COIN = c.layers;
    ScriptedClient client;
    EXPECT_DOUBLE_EQ(account_equity_estimate(client, "USDT"), c.expected);
    EXPECT_EQ(client.exchange_calls(), 0);
  }
}

// Equity counts when it is finite and above 0; otherwise the free balance is asked for. That
// fallback is returned as it is, even at 0 or below, and becomes 0.0 when it is nan or its request
// fails too.
TEST(OrderSizing, LiveEquityEstimate) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    double equity;
    bool equity_fails;
    double free;
    bool free_fails;
    double expected;
  };
  const std::vector<Case> cases = {
      {"equity above 0", 1000.0, false, 50.0, false, 1000.0},
      {"equity 0: the free USDT", 0.0, false, 50.0, false, 50.0},
      {"negative equity: the free USDT", -5.0, false, 50.0, false, 50.0},
      {"equity fails: the free USDT", 1000.0, true, 50.0, false, 50.0},
      {"nan equity: the free USDT", nan, false, 50.0, false, 50.0},
      {"infinite equity: the free USDT", inf, false, 50.0, false, 50.0},
      {"a free balance of 0 unchanged", 0.0, false, 0.0, false, 0.0},
      {"a negative free balance unchanged", 0.0, false, -2.0, false, -2.0},
      {"both fail", 0.0, true, 50.0, true, 0.0},
      {"nan free balance", 0.0, true, nan, false, 0.0},
  };
  for (const Case& c : cases) {
    ScopedSettings settings;
    settings->ZARN_DRY_RUN = false;
    test::LiveClient client;
    client.equity = c.equity;
    client.free["USDT"] = c.free;
    // The hook gets the name of the request, so a case can fail the equity, the free balance or
    // both.
    client.on_call = [&](const std::string& call) {
      if ((call == "equity" && c.equity_fails) || (call == "available USDT" && c.free_fails)) {
        throw ExchangeError("Missing OKX API credentials");
      }
    };
    test::CapturedOutput out;
    EXPECT_EQ(account_equity_estimate(client, "USDT"), c.expected) << c.name;
    // Falling back is silent, even when both requests fail.
    EXPECT_EQ(out.text(), "") << c.name;
  }
}

TEST(OrderSizing, LivePercentModeSizesFromTheExchangeEquity) {
  ScopedSettings settings;
  settings->ZARN_DRY_RUN = false;
  test::LiveClient client;
  client.equity = 1000.0;
  Inventory inv;
  // Fixed mode asks the exchange nothing.
  EXPECT_EQ(compute_buy_usdt(client, "ETH-USDT", inv), 3.0);
  EXPECT_EQ(coin_cap_usdt(client, "ETH-USDT"), 20.0);
  EXPECT_TRUE(client.private_calls.empty());
  // From here the same client is asked for its equity: 2 % of 1000 is a layer of 20, and 20 % is a
  // cap of 200.
  settings->BUY_MODE = "percent";
  EXPECT_DOUBLE_EQ(compute_buy_usdt(client, "ETH-USDT", inv), 20.0);
  EXPECT_DOUBLE_EQ(coin_cap_usdt(client, "ETH-USDT"), 200.0);
  // A failing balance request sizes nothing: estimate, cap and amount 0.0.
  client.on_call = [](const std::string&) { throw TransportError("OKX request failed: connection refused"); };
  // The hook throws whatever the request, so the free-balance fallback fails along with the
  // equity.
  EXPECT_EQ(compute_buy_usdt(client, "ETH-USDT", inv), 0.0);
  EXPECT_EQ(coin_cap_usdt(client, "ETH-USDT"), 0.0);
}

// The estimate absorbs exchange errors, but an interrupt must pass through both the equity request
// and the fallback, or the user's stop would turn into a balance of 0. The second round relies on
// the client's initial equity being unusable, since the fallback is not reached otherwise.
TEST(OrderSizing, LiveEstimateLetsTheUsersInterruptThrough) {
  ScopedSettings settings;
  settings->ZARN_DRY_RUN = false;
  for (const char* interrupted_call : {"equity", "available USDT"}) {
    test::LiveClient client;
    client.on_call = [&](const std::string& call) {
      if (call == interrupted_call) throw Interrupted{};
    };
    EXPECT_THROW(account_equity_estimate(client, "USDT"), Interrupted) << interrupted_call;
  }
}

// The quote coin is the text between the first dash and the next one or the end, so "ETH-" gives
// an empty coin, while a symbol without a dash is an error.
TEST(OrderSizing, QuoteCurrency) {
  struct Case {
    std::string symbol, expected;
  };
  const std::vector<Case> cases = {{"BTC-USDT", "USDT"}, {"A-B-C", "B"}, {"ETH-", ""}};
  for (const Case& c : cases) EXPECT_EQ(quote_currency(c.symbol), c.expected) << c.symbol;
  EXPECT_THROW(quote_currency("BTCUSDT"), ParseError);
  // Taken in both modes, before the mode is looked at.
  ScriptedClient client;
  // The settings are in fixed mode here, which has no use for the quote coin, yet the malformed
  // symbol is still refused.
  EXPECT_THROW(compute_buy_usdt(client, "BTCUSDT", Inventory{}), ParseError);
}

}  // namespace
}  // namespace zarner
