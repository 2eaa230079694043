// The buy decision as tables over inventory, stored state, indicators and
// settings against a real ledger database, with the exact reason texts; and
// the first-entry high of the pullback mode across evaluations.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ledger/inventory.h"
#include "ledger/store.h"
#include "strategy/buy_decision.h"
#include "strategy/indicators.h"
#include "strategy_fixture.h"

namespace zarner {
namespace {

using std::nullopt;
using std::optional;
using test::CapturedOutput;
using test::ScriptedClient;

// Runs should_buy against seeded state and compares the whole decision: verdict, exact reason text
// and amount. Layer limit, cap and cooldown can refuse first; a flat inventory then goes through
// the first-room rules, and one with layers is measured against the last buy price. State sits in
// the database under keys that start with the pair, and settings are one shared object, so the
// table runner resets both between cases.
const std::string kPair = "ETH-USDT";

Indicators market(double price, optional<double> rsi = nullopt, optional<double> bb_lower = nullopt) {
  return Indicators{price, nullopt, nullopt, rsi, nullopt, nullopt, bb_lower};
}

// The average cost is derived, 18 / 0.18 = 100 for six layers of 3.00, with 0 for an empty holding
// so that nothing is divided by zero.
Inventory holding(double qty, double cost, std::int64_t layers) { return Inventory{qty, cost, qty > 0 ? cost / qty : 0.0, layers}; }

// One row: what is stored and set before the call, and what must come out. A null tweak keeps the
// saved settings, and an unlisted state key is absent from the store.
struct Case {
  std::string name;
  Inventory inv;
  Indicators ind;
  std::vector<std::pair<std::string, std::string>> state;  // key suffix, value
  std::function<void(Settings&)> tweak;
  Decision expected;
  // Refusals and signals decided without the one-minute low keep 0; rows that get as far as
  // reading it expect exactly one request.
  int candle_requests = 0;
};

class BuyDecision : public test::StrategyStoreTest {
 protected:
  // The rows share one database and one settings object. Without the reset, a last_buy_ts from one
  // row would turn the next into a cooldown refusal.
  void run_cases(const std::vector<Case>& cases) {
    const Settings saved = s();
    for (const Case& c : cases) {
      s() = saved;
      {
        SqliteDb db = open_store();
        db.exec("DELETE FROM zarn_state");
      }
      for (const auto& [suffix, value] : c.state) set_state(kPair + ":" + suffix, value);
      if (c.tweak) c.tweak(s());
      ScriptedClient client;
      CapturedOutput out;
      EXPECT_EQ(should_buy(client, kPair, c.ind, c.inv), c.expected) << c.name;
      EXPECT_EQ(client.candle_calls, c.candle_requests) << c.name;
      // The price must come from the indicators passed in, not from a second ticker request.
      EXPECT_EQ(client.ticker_calls, 0) << c.name;
    }
  }
};

const Inventory kFlat = holding(0, 0, 0);

// The first row breaks three limits at once, and the layer limit must be the one named. The cap is
// inclusive: 18.00 + 2.00 = 20.00 gets past it, as the level-touch reason shows. The cooldown
// lasts 900 seconds, so 899 refuses and 900 passes.
TEST_F(BuyDecision, LimitsAndCooldown) {
  const auto buy_usdt = [](double v) { return [v](Settings& s) { s.BUY_USDT = v; }; };
  run_cases({
      {"full layers before anything else", holding(1, 5, 20), market(100, 30),
       {{"last_buy_ts", clock_.iso_ago(1)}}, buy_usdt(0.5), {false, "max_layers", 0.0}},
      {"amount below the minimum", kFlat, market(100, 30), {}, buy_usdt(0.5), {false, "max_coin_wallet_pct", 0.0}},
      // Six layers of 3.00 (18.00) leave no room for a seventh under 20.00.
      {"over the cap", holding(0.18, 18, 6), market(100), {{"last_buy_price", "100.0"}}, nullptr,
       {false, "max_coin_wallet_pct", 0.0}},
      {"exactly filling the cap", holding(0.18, 18, 6), market(100), {{"last_buy_price", "100.0"}}, buy_usdt(2.0),
       {false, "waiting_level_touch:low=100.00000000 threshold=98.50000000", 0.0}, 1},
      {"bought 899 seconds ago", kFlat, market(100, 30), {{"last_buy_ts", clock_.iso_ago(899)}}, nullptr,
       {false, "buy_cooldown", 0.0}},
      {"bought 900 seconds ago", kFlat, market(100, 30), {{"last_buy_ts", clock_.iso_ago(900)}}, nullptr,
       {true, "first_layer_rsi=30.00", 3.0}},
      {"unreadable buy time is long ago", kFlat, market(100, 30), {{"last_buy_ts", "soon"}}, nullptr,
       {true, "first_layer_rsi=30.00", 3.0}},
      // Percent mode in dry run: estimate 60, cap 12, so 11.50 held leaves 0.50.
      {"percent mode, room below the minimum", holding(0.1, 11.5, 3), market(100), {{"last_buy_price", "100.0"}},
       [](Settings& s) { s.BUY_MODE = "percent"; }, {false, "max_coin_wallet_pct", 0.0}},
  });
}

// Either signal is enough, and both limits are inclusive: RSI 42.00 buys and 42.01 does not, and a
// price of 99 on a band of 99 buys. An absent value is no signal, even at a price of 1.
TEST_F(BuyDecision, ScoutFirstRoom) {
  const auto band_off = [](Settings& s) { s.BUY_IF_BELOW_LOWER_BB = false; };
  run_cases({
      {"rsi signal", kFlat, market(100, 35.2, 99.0), {}, nullptr, {true, "first_layer_rsi=35.20", 3.0}},
      {"rsi exactly at the limit", kFlat, market(100, 42.0, 99.0), {}, nullptr, {true, "first_layer_rsi=42.00", 3.0}},
      {"rsi above the limit", kFlat, market(100, 42.01, 99.0), {}, nullptr,
       {false, "waiting_first_entry_signal", 0.0}},
      {"price exactly at the lower band", kFlat, market(99, 50, 99.0), {}, nullptr,
       {true, "first_layer_below_lower_bb", 3.0}},
      {"both signals", kFlat, market(98, 35.2, 99.0), {}, nullptr,
       {true, "first_layer_rsi=35.20|first_layer_below_lower_bb", 3.0}},
      {"band switched off", kFlat, market(98, 50, 99.0), {}, band_off, {false, "waiting_first_entry_signal", 0.0}},
      {"absent rsi and band", kFlat, market(1), {}, nullptr, {false, "waiting_first_entry_signal", 0.0}},
      // Leftover guard state does not matter: scout mode never asks the guard.
      {"guard state ignored", kFlat, market(100, 35.2),
       {{"buy_guard_eligible", "1"}, {"buy_guard_low", "1.0"}, {"buy_guard_low_ts", clock_.iso_ago(1)}}, nullptr,
       {true, "first_layer_rsi=35.20", 3.0}},
  });
}

// The level is 1.5 % under the last buy, so 100.0 gives 98.50, and reaching it starts the timer
// instead of buying. The settled row buys at 98.6, above that level, because a touch already
// stored is not tested again; its reason shows (98.6 - 100) / 100 = -1.40 %. Without an anchor the
// answer comes before any candle request.
TEST_F(BuyDecision, LaterRooms) {
  const auto guard_off = [](Settings& s) { s.BUY_SETTLEMENT_GUARD_ENABLED = false; };
  const std::string long_ago = clock_.iso_ago(3600);
  const Inventory one = holding(0.03, 3, 1);
  run_cases({
      {"no anchor", one, market(90), {}, nullptr, {false, "missing_last_buy_anchor", 0.0}, 0},
      {"empty anchor", one, market(90), {{"last_buy_price", ""}}, nullptr, {false, "missing_last_buy_anchor", 0.0}, 0},
      {"waiting for the touch", one, market(99), {{"last_buy_price", "100.0"}}, nullptr,
       {false, "waiting_level_touch:low=99.00000000 threshold=98.50000000", 0.0}, 1},
      {"touch starts the timer", one, market(98.5), {{"last_buy_price", " 100 "}}, nullptr,
       {false, "settlement_confirmation:started low=98.50000000", 0.0}, 1},
      {"settled", one, market(98.6),
       {{"last_buy_price", "100.0"}, {"buy_guard_eligible", "1"}, {"buy_guard_low", "98.6"},
        {"buy_guard_low_ts", long_ago}},
       nullptr, {true, "next_layer_settled_from_last=-1.40%", 3.0}, 1},
      // With the guard off the level is never tested: any price buys.
      {"guard off above the anchor", one, market(101), {{"last_buy_price", "100.0"}}, guard_off,
       {true, "next_layer_settled_from_last=1.00%", 3.0}, 1},
      {"guard off at the anchor", one, market(100), {{"last_buy_price", "100.0"}}, guard_off,
       {true, "next_layer_settled_from_last=0.00%", 3.0}, 1},
      {"zero anchor", one, market(100), {{"last_buy_price", "0"}}, guard_off,
       {true, "next_layer_settled_from_last=0.00%", 3.0}, 1},
      // (-100 - -100) / -100 is -0.0: no change still reads 0.00.
      {"no change from a negative anchor", one, market(-100), {{"last_buy_price", "-100"}}, guard_off,
       {true, "next_layer_settled_from_last=0.00%", 3.0}, 1},
      // RSI, bands and the average play no part in later rooms.
      {"rsi ignored", one, market(99, 5.0, 200.0), {{"last_buy_price", "100.0"}}, nullptr,
       {false, "waiting_level_touch:low=99.00000000 threshold=98.50000000", 0.0}, 1},
  });
}

// An empty anchor counts as missing, but text that is no number throws instead of being taken for
// a missing one.
TEST_F(BuyDecision, UnreadableAnchorIsAnError) {
  set_state(kPair + ":last_buy_price", "abc");
  ScriptedClient client;
  EXPECT_THROW(should_buy(client, kPair, market(90), holding(0.03, 3, 1)), ParseError);
}

// The level hangs 1 % under the tracked high: 100 gives 99.00, and a high restarted at 99 gives
// 98.01. The high counts only while its stored cycle matches the current one, which is the last
// sell time, or "fresh" before the first sell.
TEST_F(BuyDecision, PullbackFirstRoom) {
  const auto pullback = [](Settings& s) { s.FIRST_ENTRY_PULLBACK_PCT = 1.0; };
  const auto pullback_guard_off = [](Settings& s) {
    s.FIRST_ENTRY_PULLBACK_PCT = 1.0;
    s.BUY_SETTLEMENT_GUARD_ENABLED = false;
  };
  const std::string sold = clock_.iso_ago(7200);
  run_cases({
      {"fresh high, waiting", kFlat, market(100), {}, pullback,
       {false, "waiting_level_touch:low=100.00000000 threshold=99.00000000", 0.0}, 1},
      {"touch of the stored high's level", kFlat, market(99),
       {{"first_entry_high_price", "100.0"}, {"first_entry_high_cycle", "fresh"}}, pullback,
       {false, "settlement_confirmation:started low=99.00000000", 0.0}, 1},
      // A sell since: the cycle differs, the high restarts at the price.
      {"new cycle restarts the high", kFlat, market(99),
       {{"first_entry_high_price", "120.0"}, {"first_entry_high_cycle", "fresh"}, {"last_sell_ts", sold}}, pullback,
       {false, "waiting_level_touch:low=99.00000000 threshold=98.01000000", 0.0}, 1},
      {"unreadable high restarts", kFlat, market(99),
       {{"first_entry_high_price", "x"}, {"first_entry_high_cycle", "fresh"}}, pullback,
       {false, "waiting_level_touch:low=99.00000000 threshold=98.01000000", 0.0}, 1},
      {"guard off buys at any price", kFlat, market(150), {}, pullback_guard_off,
       {true, "first_room_low_timer_clear", 3.0}, 1},
      {"negative pullback is scout mode", kFlat, market(100, 30), {},
       [](Settings& s) { s.FIRST_ENTRY_PULLBACK_PCT = -1.0; }, {true, "first_layer_rsi=30.00", 3.0}, 0},
  });
}

TEST_F(BuyDecision, FirstEntryHighOnlyRisesWithinACycle) {
  s().FIRST_ENTRY_PULLBACK_PCT = 1.0;
  struct Step {
    double price;
    std::optional<std::string> last_sell;
    std::string high, cycle;
  };
  const std::string sold = clock_.iso_ago(60);
  const std::vector<Step> steps = {
      {100.0, nullopt, "100.0", "fresh"},
      {101.0, nullopt, "101.0", "fresh"},
      {100.5, nullopt, "101.0", "fresh"},
      {100.2, sold, "100.2", sold},  // a sell opens a new cycle
      {100.1, sold, "100.2", sold},
  };
  for (const Step& step : steps) {
    if (step.last_sell) set_state(kPair + ":last_sell_ts", *step.last_sell);
    ScriptedClient client;
    // The decision is ignored; only the high and cycle it stores on the way are checked.
    should_buy(client, kPair, market(step.price), kFlat);
    EXPECT_EQ(get_state(kPair + ":first_entry_high_price"), step.high) << step.price;
    EXPECT_EQ(get_state(kPair + ":first_entry_high_cycle"), step.cycle) << step.price;
  }
}

// The limits come before the high is tracked. Were it the other way round, the price of 100 seen
// 10 seconds after a buy would be stored as a high.
TEST_F(BuyDecision, RefusedLimitsLeaveTheHighAlone) {
  s().FIRST_ENTRY_PULLBACK_PCT = 1.0;
  set_state(kPair + ":last_buy_ts", clock_.iso_ago(10));
  ScriptedClient client;
  EXPECT_EQ(should_buy(client, kPair, market(100), kFlat), (Decision{false, "buy_cooldown", 0.0}));
  EXPECT_EQ(get_state(kPair + ":first_entry_high_price"), nullopt);
}

// Uses no fixture database, so the missing folder is what proves that neither hook reads or writes
// state, for a named pair, an empty one or a held position.
TEST(CoinSilence, HooksAreInert) {
  test::TempDir dir;
  test::ScopedSettings settings;
  settings->DB_PATH = dir.file("missing/zarner.db");  // any store access would throw
  EXPECT_FALSE(coin_silenced("ETH-USDT"));
  EXPECT_FALSE(coin_silenced(""));
  EXPECT_NO_THROW(maybe_silence_coin("ETH-USDT", Inventory{1.0, 10.0, 10.0, 1}, 5.0));
}

}  // namespace
}  // namespace zarner
