// The buy-settlement guard's no-new-low timer against a real ledger database
// and a hand-moved clock: touch, new low, in progress, confirmed; and the
// one-minute low that feeds it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ledger/store.h"
#include "strategy/buy_settlement_guard.h"
#include "strategy/indicators.h"
#include "state_write_failure.h"
#include "strategy_fixture.h"

namespace zarner {
namespace {

using std::nullopt;
using std::optional;
using test::CapturedOutput;
using test::ScriptedClient;

// Walks buy_settlement_wait through its states; its answer says whether to hold the buy and why.
// With nothing stored, a price above the threshold waits for a touch, and a price at or below it
// stores four keys and starts the timer. A lower price then moves the low and restarts the time,
// and 660 seconds without one let the buy through and delete the keys. That state lives in the
// database, so tests can plant it with settling() and inspect it with key().
const Indicators kInd{100.0, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt};
const std::string kPair = "ETH-USDT";

class BuySettlementGuard : public test::StrategyStoreTest {
 protected:
  optional<std::string> key(const std::string& name) { return get_state(kPair + ":buy_guard_" + name); }
  // Plants the state a touch leaves behind, with the level fixed at 99.0, so that a test can start
  // in the middle of the wait.
  void settling(const std::string& low, const std::string& low_ts) {
    set_state(kPair + ":buy_guard_eligible", "1");
    set_state(kPair + ":buy_guard_threshold", "99.0");
    set_state(kPair + ":buy_guard_low", low);
    set_state(kPair + ":buy_guard_low_ts", low_ts);
  }
};

// The waits add up across steps. After the new low at 98.5 come 300 + 359 + 0.9 = 659.9 seconds,
// which still hold, and the last 0.1 completes the 660 that confirm. A rise to 150 on the way does
// not disturb the low, because only a lower price moves it.
TEST_F(BuySettlementGuard, TouchNewLowInProgressConfirmed) {
  struct Step {
    double advance_seconds;
    double touched, threshold;
    GuardAnswer expected;
    std::string line;
    optional<std::string> stored_low;
  };
  const std::vector<Step> steps = {
      {0, 100.0, 99.0, {true, "waiting_level_touch:low=100.00000000 threshold=99.00000000"}, "", nullopt},
      {30, 99.0, 99.0, {true, "settlement_confirmation:started low=99.00000000"}, "", "99.0"},
      {60, 98.5, 99.0, {true, "settlement_confirmation:new_low=98.50000000"}, "", "98.5"},
      // Equal to the stored low is no new low; far above the level, the
      // threshold is not tested again while settling.
      {300, 98.5, 99.0, {true, "settlement_confirmation:in_progress low=98.50000000"}, "", "98.5"},
      {359, 150.0, 1.0, {true, "settlement_confirmation:in_progress low=98.50000000"}, "", "98.5"},
      {0.9, 120.0, 99.0, {true, "settlement_confirmation:in_progress low=98.50000000"}, "", "98.5"},  // 659.9 s since the low
      {0.1, 120.0, 99.0, {false, ""}, "[ENTRY CONFIRMED] ETH-USDT: recent low stabilized at 98.50000000\n", nullopt},
      // Forgotten after the confirmation: the next touch starts over.
      {1, 98.0, 99.0, {true, "settlement_confirmation:started low=98.00000000"}, "", "98.0"},
      {1, 97.99999999, 99.0, {true, "settlement_confirmation:new_low=97.99999999"}, "", "97.99999999"},
  };
  int index = 0;
  for (const Step& step : steps) {
    clock_.advance_seconds(step.advance_seconds);
    CapturedOutput out;
    EXPECT_EQ(buy_settlement_wait(kPair, kInd, step.touched, step.threshold), step.expected) << "step " << index;
    EXPECT_EQ(out.text(), step.line) << "step " << index;
    EXPECT_EQ(key("low"), step.stored_low) << "step " << index;
    ++index;
  }
  // The last step was a new low: it rewrote the low and its time, while eligible and threshold
  // still hold what the touch before it stored.
  EXPECT_EQ(key("eligible"), "1");
  EXPECT_EQ(key("threshold"), "99.0");
  EXPECT_EQ(key("low_ts"), iso_from_micros(clock_.now()));
}

// The price of 99.0 is above the threshold of 50.0 passed in, which shows that a guard already
// settling confirms without testing the level again.
TEST_F(BuySettlementGuard, ConfirmationDeletesAllFourKeys) {
  settling("98.5", clock_.iso_ago(660));
  CapturedOutput out;
  EXPECT_EQ(buy_settlement_wait(kPair, kInd, 99.0, 50.0), GuardAnswer{});
  for (const char* name : {"eligible", "threshold", "low", "low_ts"}) EXPECT_EQ(key(name), nullopt) << name;
}

// The text must be exactly "1" to mean settling; otherwise the stored low and time are ignored and
// the level is tested afresh. An unusable low falls back to the touched price, which therefore
// cannot be a new low, and an unreadable time counts as long past. A time in the future holds even
// with a wait of zero minutes.
TEST_F(BuySettlementGuard, StoredValuesThatDoNotRead) {
  struct Case {
    std::string name;
    std::string eligible, low, low_ts;
    double minutes;
    double touched;
    GuardAnswer expected;
  };
  const std::string recent = clock_.iso_ago(60);
  const std::vector<Case> cases = {
      {"eligible true is not eligible", "true", "98.0", recent, 11, 99.5,
       {true, "waiting_level_touch:low=99.50000000 threshold=99.00000000"}},
      {"eligible 01 is not eligible", "01", "98.0", recent, 11, 99.0,
       {true, "settlement_confirmation:started low=99.00000000"}},
      {"unreadable low: the touched price stands in", "1", "abc", recent, 11, 97.0,
       {true, "settlement_confirmation:in_progress low=97.00000000"}},
      {"zero low: the touched price stands in", "1", "0.0", recent, 11, 97.0,
       {true, "settlement_confirmation:in_progress low=97.00000000"}},
      {"unreadable low time confirms at once", "1", "98.0", "never", 11, 98.0, {false, ""}},
      {"low time in the future holds", "1", "98.0", iso_from_micros(clock_.now() + 3600LL * 1000000), 0, 98.0,
       {true, "settlement_confirmation:in_progress low=98.00000000"}},
      {"zero minutes confirms", "1", "98.0", recent, 0, 98.0, {false, ""}},
      {"negative minutes confirms", "1", "98.0", clock_.iso_ago(0), -1, 98.0, {false, ""}},
  };
  for (const Case& c : cases) {
    // A row that starts the timer stores keys of its own, which would carry into the next row.
    clear_buy_settlement_state(kPair);
    set_state(kPair + ":buy_guard_eligible", c.eligible);
    set_state(kPair + ":buy_guard_low", c.low);
    set_state(kPair + ":buy_guard_low_ts", c.low_ts);
    s().BUY_SETTLEMENT_MINUTES = c.minutes;
    CapturedOutput out;
    EXPECT_EQ(buy_settlement_wait(kPair, kInd, c.touched, 99.0), c.expected) << c.name;
  }
}

// At 120.0 against a level of 99.0, a guard without state would answer waiting_level_touch, so
// in_progress proves that the keys survived while it was off.
TEST_F(BuySettlementGuard, SwitchedOffPassesWithoutTouchingTheStore) {
  settling("98.5", clock_.iso_ago(5));
  s().BUY_SETTLEMENT_GUARD_ENABLED = false;
  EXPECT_EQ(buy_settlement_wait(kPair, kInd, 120.0, 99.0), GuardAnswer{});
  // Switched on again, it resumes from the kept state.
  s().BUY_SETTLEMENT_GUARD_ENABLED = true;
  EXPECT_EQ(buy_settlement_wait(kPair, kInd, 120.0, 99.0),
            (GuardAnswer{true, "settlement_confirmation:in_progress low=98.50000000"}));
  // Off, not even a broken store is noticed.
  s().BUY_SETTLEMENT_GUARD_ENABLED = false;
  break_store();
  EXPECT_EQ(buy_settlement_wait(kPair, kInd, 120.0, 99.0), GuardAnswer{});
}

TEST_F(BuySettlementGuard, StoreFailuresReachTheCaller) {
  break_store();
  EXPECT_THROW(buy_settlement_wait(kPair, kInd, 99.0, 99.0), StoreError);
}

// Each transition must be stored whole or not at all. With the new low of 98.0 kept beside the old
// time, 660 seconds back, the next call at that price would confirm at once instead of waiting
// again.
TEST_F(BuySettlementGuard, AFailedUpdateLeavesEveryKeyAsItWas) {
  struct Case {
    std::string name;
    bool settling;        // the keys of a settling state stored before the call
    std::string failing;  // the key whose write fails
    double touched;
  };
  const std::vector<Case> cases = {
      // The touch writes eligible, threshold, low, low time: the third fails.
      {"touch", false, "low", 99.0},
      // A new low writes low, then its time: the second fails.
      {"new low", true, "low_ts", 98.0},
      // The confirmation deletes all four: the third fails.
      {"confirmation", true, "low", 99.0},
  };
  for (const Case& c : cases) {
    // The write failure is set up per database, so each row gets its own file and starts without
    // the failure of the row before.
    test::TempDir dir;
    s().DB_PATH = dir.file("zarner.db");
    init_db();
    const std::string low_ts = clock_.iso_ago(660);
    if (c.settling) settling("98.5", low_ts);
    // Comes after settling(), which writes the very keys that are now made to fail.
    test::fail_state_writes_of(s().DB_PATH, kPair + ":buy_guard_" + c.failing);
    CapturedOutput out;
    EXPECT_THROW(buy_settlement_wait(kPair, kInd, c.touched, 99.0), StoreError) << c.name;
    EXPECT_EQ(key("eligible"), c.settling ? optional<std::string>("1") : nullopt) << c.name;
    EXPECT_EQ(key("threshold"), c.settling ? optional<std::string>("99.0") : nullopt) << c.name;
    EXPECT_EQ(key("low"), c.settling ? optional<std::string>("98.5") : nullopt) << c.name;
    EXPECT_EQ(key("low_ts"), c.settling ? optional<std::string>(low_ts) : nullopt) << c.name;
  }
}

// The fallback of 99.0 comes back both when the candles carry no lows and when the request fails;
// the failure is printed as a warning instead of thrown.
TEST_F(BuySettlementGuard, LatestOneMinuteLowIsTheFallback) {
  struct Case {
    std::string name;
    std::string symbol;
    bool fail;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"rows without lows", "ETH-USDT", false, ""},
      {"failed request", "BTC-USDT", true,
       "[WARN] BTC-USDT 1m low check failed: OKX request failed: connection refused\n"},
  };
  for (const Case& c : cases) {
    ScriptedClient client;
    client.closes = {90.0, 80.0};  // closes are no lows
    client.fail_candles = c.fail;
    CapturedOutput out;
    EXPECT_EQ(latest_1m_low(client, c.symbol, 99.0), 99.0) << c.name;
    EXPECT_EQ(out.text(), c.line) << c.name;
    // Two candles are asked for in one request, with no second try after a failure.
    EXPECT_EQ(client.calls, std::vector<std::string>{"candles " + c.symbol + " 1m 2"}) << c.name;
  }
}

}  // namespace
}  // namespace zarner
