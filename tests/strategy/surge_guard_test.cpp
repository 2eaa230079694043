// The surge guard against a real ledger database and a scripted client:
// detection over 15-minute closes, the locked retrace with its new highs and
// lows, the release, failures of the detection, and the candle count.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ledger/store.h"
#include "strategy/indicators.h"
#include "strategy/surge_guard.h"
#include "state_write_failure.h"
#include "strategy_fixture.h"

namespace zarner {
namespace {

using std::nullopt;
using std::optional;
using test::CapturedOutput;
using test::ScriptedClient;

const std::string kPair = "ETH-USDT";

Indicators at(double price) { return Indicators{price, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt}; }

class SurgeGuard : public test::StrategyStoreTest {
 protected:
  void SetUp() override {
    s().SURGE_GUARD_ENABLED = true;
    s().FIRST_ENTRY_PULLBACK_PCT = 1.0;  // trigger 3.5 % with the default multiplier
  }
  optional<std::string> key(const std::string& name) { return get_state(kPair + ":surge_" + name); }
  void locked(const std::string& high, const std::string& low, const std::string& low_ts) {
    set_state(kPair + ":surge_lock", "1");
    set_state(kPair + ":surge_high", high);
    set_state(kPair + ":surge_low", low);
    set_state(kPair + ":surge_low_ts", low_ts);
  }
};

TEST_F(SurgeGuard, Detection) {
  struct Case {
    std::string name;
    std::vector<double> closes;
    double price;
    double pullback;
    GuardAnswer expected;
    optional<std::string> high, low;
  };
  const std::vector<Case> cases = {
      // Rises: 104 from 96 is 8.33 %, the price 103 from 96 is 7.29 %.
      {"surge locks", {100, 96, 104, 101}, 103, 1.0,
       {true, "surge_lock:new surge=8.33% trigger=3.50% high=104.00000000"}, "104.0", "103.0"},
      {"the price itself is the surge", {100, 99, 100}, 104, 1.0,
       {true, "surge_lock:new surge=5.05% trigger=3.50% high=104.00000000"}, "104.0", "104.0"},
      {"rise below the trigger", {100, 99, 101}, 101, 1.0, {false, ""}, nullopt, nullopt},
      {"a single candle", {100}, 150, 1.0, {false, ""}, nullopt, nullopt},
      // With no pullback the trigger is 0: any two closes lock, falling too.
      {"zero trigger locks on a fall", {100, 90}, 80, 0.0,
       {true, "surge_lock:new surge=0.00% trigger=0.00% high=100.00000000"}, "100.0", "80.0"},
  };
  for (const Case& c : cases) {
    clear_buy_settlement_state(kPair);  // unrelated keys: must stay out of the way
    for (const char* name : {"lock", "high", "low", "low_ts"}) delete_state(kPair + ":surge_" + name);
    s().FIRST_ENTRY_PULLBACK_PCT = c.pullback;
    ScriptedClient client;
    client.closes = c.closes;
    EXPECT_EQ(surge_guard_wait(client, kPair, at(c.price)), c.expected) << c.name;
    EXPECT_EQ(client.calls, std::vector<std::string>{"candles ETH-USDT 15m 25"}) << c.name;
    EXPECT_EQ(key("lock"), c.high ? optional<std::string>("1") : nullopt) << c.name;
    EXPECT_EQ(key("high"), c.high) << c.name;
    EXPECT_EQ(key("low"), c.low) << c.name;
    EXPECT_EQ(key("low_ts"), c.high ? optional<std::string>(iso_from_micros(clock_.now())) : nullopt) << c.name;
  }
}

TEST_F(SurgeGuard, LockedRetrace) {
  struct Case {
    std::string name;
    std::string high, low;
    double low_age_seconds;
    double price;
    GuardAnswer expected;
    std::string line;
    optional<std::string> stored_high, stored_low;
  };
  const std::vector<Case> cases = {
      {"new high", "104.0", "103.0", 60, 105, {true, "surge_lock:new_high=105.00000000"}, "", "105.0", "105.0"},
      {"new low", "104.0", "103.0", 60, 99, {true, "surge_lock:new_low=99.00000000 from_high=-4.81%"}, "", "104.0",
       "99.0"},
      {"low too young", "104.0", "99.0", 600, 99.8,
       {true, "surge_lock:retrace_wait low=99.00000000 low_age=10.0m/20m rebound=0.81%/0.75%"}, "", "104.0", "99.0"},
      {"no rebound at the low", "99.0", "99.0", 6000, 99.0,
       {true, "surge_lock:retrace_wait low=99.00000000 low_age=100.0m/20m rebound=0.00%/0.75%"}, "", "99.0", "99.0"},
      {"released", "104.0", "99.0", 1500, 99.8, {false, ""},
       "[SURGE CLEAR] ETH-USDT: low held 25.0m and rebounded 0.81% from 99.00000000\n", nullopt, nullopt},
      // Exactly 20 minutes and exactly 1 % against a 1 % rebound requirement.
      {"both exactly at their limits", "104.0", "100.0", 1200, 101.0, {false, ""},
       "[SURGE CLEAR] ETH-USDT: low held 20.0m and rebounded 1.00% from 100.00000000\n", nullopt, nullopt},
      {"unreadable high and low stand in as the price", "abc", "0", 6000, 99.0,
       {true, "surge_lock:retrace_wait low=99.00000000 low_age=100.0m/20m rebound=0.00%/0.75%"}, "", "abc", "0"},
  };
  for (const Case& c : cases) {
    s().SURGE_REBOUND_PCT = c.name == "both exactly at their limits" ? 1.0 : 0.75;
    locked(c.high, c.low, clock_.iso_ago(c.low_age_seconds));
    ScriptedClient client;
    CapturedOutput out;
    EXPECT_EQ(surge_guard_wait(client, kPair, at(c.price)), c.expected) << c.name;
    EXPECT_EQ(out.text(), c.line) << c.name;
    EXPECT_EQ(client.exchange_calls(), 0) << c.name;  // a locked guard asks for no candles
    EXPECT_EQ(key("high"), c.stored_high) << c.name;
    EXPECT_EQ(key("low"), c.stored_low) << c.name;
    EXPECT_EQ(key("lock"), c.stored_high ? optional<std::string>("1") : nullopt) << c.name;
  }
}

TEST_F(SurgeGuard, UnreadableLowTimeLeavesOnlyTheRebound) {
  locked("104.0", "99.0", "whenever");
  ScriptedClient client;
  CapturedOutput out;
  EXPECT_EQ(surge_guard_wait(client, kPair, at(99.5)),
            (GuardAnswer{true, "surge_lock:retrace_wait low=99.00000000 low_age=16666666.7m/20m rebound=0.51%/0.75%"}));
}

TEST_F(SurgeGuard, SwitchedOffAndFailures) {
  // Off: nothing read or requested, even while a lock is stored.
  s().SURGE_GUARD_ENABLED = false;
  break_store();
  ScriptedClient off;
  EXPECT_EQ(surge_guard_wait(off, kPair, at(100)), GuardAnswer{});
  EXPECT_EQ(off.exchange_calls(), 0);
  // On with a broken store: the lock read is not guarded.
  s().SURGE_GUARD_ENABLED = true;
  EXPECT_THROW(surge_guard_wait(off, kPair, at(100)), StoreError);
}

TEST_F(SurgeGuard, FailedDetectionWarnsAndPasses) {
  ScriptedClient client;
  client.fail_candles = true;
  CapturedOutput out;
  EXPECT_EQ(surge_guard_wait(client, kPair, at(100)), GuardAnswer{});
  EXPECT_EQ(out.text(), "[WARN] ETH-USDT surge detection failed: OKX request failed: connection refused\n");
  EXPECT_EQ(key("lock"), nullopt);
}

TEST_F(SurgeGuard, AFailedLockWritesNoKeyAndPasses) {
  // The lock writes lock, high, low, low time: the third fails. The detection's
  // guard turns that into its warning, and no half lock is left behind.
  test::fail_state_writes_of(s().DB_PATH, kPair + ":surge_low");
  ScriptedClient client;
  client.closes = {100, 96, 104, 101};
  CapturedOutput out;
  EXPECT_EQ(surge_guard_wait(client, kPair, at(103)), GuardAnswer{});
  EXPECT_EQ(out.text(), "[WARN] ETH-USDT surge detection failed: injected write failure\n");
  for (const char* name : {"lock", "high", "low", "low_ts"}) EXPECT_EQ(key(name), nullopt) << name;
}

TEST_F(SurgeGuard, AFailedUpdateOfALockLeavesEveryKeyAsItWas) {
  struct Case {
    std::string name;
    std::string failing;  // the key whose write fails
    double price;
  };
  const std::vector<Case> cases = {
      // A new high writes high, low, low time: the third fails.
      {"new high", "low_ts", 105},
      // A new low writes low, then its time: the second fails.
      {"new low", "low_ts", 98},
      // The release deletes lock, high, low, low time: the third fails.
      {"release", "low", 99.8},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    s().DB_PATH = dir.file("zarner.db");
    init_db();
    const std::string low_ts = clock_.iso_ago(1500);
    locked("104.0", "99.0", low_ts);
    test::fail_state_writes_of(s().DB_PATH, kPair + ":surge_" + c.failing);
    ScriptedClient client;
    CapturedOutput out;
    EXPECT_THROW(surge_guard_wait(client, kPair, at(c.price)), StoreError) << c.name;
    EXPECT_EQ(out.text(), "") << c.name;
    EXPECT_EQ(key("lock"), "1") << c.name;
    EXPECT_EQ(key("high"), "104.0") << c.name;
    EXPECT_EQ(key("low"), "99.0") << c.name;
    EXPECT_EQ(key("low_ts"), low_ts) << c.name;
  }
}

TEST(SurgeBarsNeeded, Table) {
  struct Case {
    double hours;
    std::int64_t expected;
  };
  const std::vector<Case> cases = {
      {6.0, 25}, {1.3, 6}, {0.5, 5}, {0.0, 5}, {-2.0, 5}, {1.0, 5}, {1.25, 6},
      // Settings given as inf or nan never reach an undefined conversion.
      {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::max()},
      {-std::numeric_limits<double>::infinity(), 5},
      {std::nan(""), 5},
  };
  for (const Case& c : cases) EXPECT_EQ(surge_bars_needed(c.hours), c.expected) << c.hours;
}

}  // namespace
}  // namespace zarner
