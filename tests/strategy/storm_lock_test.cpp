// The storm lock's states against a real ledger database: off, locked by a
// stored end (no BTC request), and watching (the BTC check decides), with a
// scripted client that counts its requests.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ledger/store.h"
#include "strategy/storm_lock.h"
#include "strategy_fixture.h"

namespace zarner {
namespace {

using std::nullopt;
using std::optional;
using test::CapturedOutput;
using test::ScriptedClient;

// Each test sets the stored end and the scripted market, calls storm_locked, then checks the
// answer, the printed line, the request count and the stored end. The count tells which path was
// taken: 0 when the switch or a stored end decides, 2 when ticker and candles are both asked.
class StormLock : public test::StrategyStoreTest {
 protected:
  // BTC closes whose sixth-newest is 100 and sixteenth-newest is 100, so the
  // ticker price sets both changes: price 98.5 gives -1.50 % for each.
  static std::vector<double> flat_closes(std::size_t n) { return std::vector<double>(n, 100.0); }
};

TEST_F(StormLock, StoredEndAndSwitch) {
  struct Case {
    std::string name;
    bool enabled;
    optional<std::string> stored;
    bool expected;
    int expected_requests;
  };
  // The clock moves only when a test moves it, so this text still equals the current time when the
  // case is run.
  const std::string now_text = iso_from_micros(clock_.now());
  // A stored end locks only while it lies after the current time; one equal to now already lets
  // the check run. Text that cannot be read as a time is handled like no end at all.
  const std::vector<Case> cases = {
      {"off with a future end", false, "2099-01-01T00:00:00+00:00", false, 0},
      {"future end", true, "2099-01-01T00:00:00+00:00", true, 0},
      {"future end without offset is UTC", true, "2099-01-01T00:00:00", true, 0},
      {"end equal to now has run out", true, now_text, false, 2},
      {"end one second ago", true, clock_.iso_ago(1), false, 2},
      {"not a time", true, "not a time", false, 2},
      {"empty text", true, "", false, 2},
      {"nothing stored", true, nullopt, false, 2},
  };
  for (const Case& c : cases) {
    delete_state(kStormLockKey);
    if (c.stored) set_state(kStormLockKey, *c.stored);
    s().STORM_LOCK_ENABLED = c.enabled;
    ScriptedClient client;
    client.closes = flat_closes(20);
    client.price = 100.0;  // no fall: the check answers false
    CapturedOutput out;
    EXPECT_EQ(storm_locked(client), c.expected) << c.name;
    EXPECT_EQ(out.text(), "") << c.name;
    EXPECT_EQ(client.exchange_calls(), c.expected_requests) << c.name;
    // Also keeps front() off an empty list in the cases that make no request.
    if (c.expected_requests > 0) {
      EXPECT_EQ(client.calls.front(), "ticker BTC-USDT") << c.name;
    }
    EXPECT_EQ(get_state(kStormLockKey), c.stored) << c.name;  // never changed without a trigger
  }
}

TEST_F(StormLock, TriggerThresholds) {
  struct Case {
    std::string name;
    double price;
    std::size_t closes;
    double limit_5m, limit_15m;
    bool expected;
    std::string line_changes;  // the "5m=..% 15m=..%" part of the line
  };
  // One change at or below its limit is enough: in the first case -1.50 reaches the 5m limit while
  // the 15m limit of -3.0 is not met, and the second case is the reverse. With ten closes the
  // price 100.5 gives a 5m change of +0.50, so only the absent 15m change, counted as 0.0, can
  // reach its limit of 0.
  const std::vector<Case> cases = {
      {"5m change exactly at the limit", 98.5, 20, -1.50, -3.0, true, "5m=-1.50% 15m=-1.50%"},
      {"15m change exactly at the limit", 98.5, 20, -2.0, -1.50, true, "5m=-1.50% 15m=-1.50%"},
      {"just above both limits", 98.51, 20, -1.50, -1.50, false, ""},
      {"defaults, -1.49 and -1.49", 98.51, 20, -1.50, -2.50, false, ""},
      // Fewer than 16 closes: the 15m change counts as 0.0.
      {"absent 15m change against a limit of 0", 100.5, 10, -1.50, 0.0, true, "5m=0.50% 15m=0.00%"},
      {"absent 15m change against a negative limit", 100.5, 10, -1.50, -0.01, false, ""},
      // Fewer than 6 closes: both absent, 0.0 each.
      {"five closes against limits of 0", 100.0, 5, 0.0, -2.5, true, "5m=0.00% 15m=0.00%"},
  };
  for (const Case& c : cases) {
    // An end left by a triggering case would otherwise answer true without any check of the
    // limits.
    delete_state(kStormLockKey);
    s().BTC_STORM_5M_CHANGE_PCT = c.limit_5m;
    s().BTC_STORM_15M_CHANGE_PCT = c.limit_15m;
    ScriptedClient client;
    client.closes = flat_closes(c.closes);
    client.price = c.price;
    CapturedOutput out;
    EXPECT_EQ(storm_locked(client), c.expected) << c.name;
    // The test leaves the sleep setting alone, so a new lock lasts its default of 3600 seconds,
    // here in microseconds. The printed and the stored end must be this same text.
    const std::string until = iso_from_micros(clock_.now() + 3600LL * 1000000);
    if (c.expected) {
      EXPECT_EQ(out.text(), "[STORM LOCK] BTC " + c.line_changes + " locked until " + until + "\n") << c.name;
      EXPECT_EQ(get_state(kStormLockKey), until) << c.name;
    } else {
      EXPECT_EQ(out.text(), "") << c.name;
      EXPECT_EQ(get_state(kStormLockKey), nullopt) << c.name;
    }
  }
}

TEST_F(StormLock, LockHoldsWithoutRequestsUntilItsEnd) {
  ScriptedClient client;
  client.closes = flat_closes(20);
  // A price of 97.0 against closes of 100 is a change of -3.00% over both spans.
  client.price = 97.0;
  {
    CapturedOutput out;
    EXPECT_TRUE(storm_locked(client));
    EXPECT_EQ(out.text(), "[STORM LOCK] BTC 5m=-3.00% 15m=-3.00% locked until 2026-01-02T04:04:05+00:00\n");
  }
  EXPECT_EQ(client.exchange_calls(), 2);

  client.price = 100.0;  // the storm is over, but the lock runs its time
  // Leaves half a second of the 3600, so the lock must still answer without a request.
  clock_.advance_seconds(3599.5);
  EXPECT_TRUE(storm_locked(client));
  EXPECT_EQ(client.exchange_calls(), 2);

  clock_.advance_seconds(0.5);  // exactly at the end: watching again
  EXPECT_FALSE(storm_locked(client));
  EXPECT_EQ(client.exchange_calls(), 4);
  EXPECT_EQ(get_state(kStormLockKey), "2026-01-02T04:04:05+00:00");  // a run-out end stays stored
}

TEST_F(StormLock, SleepSecondsAtTheEdges) {
  struct Case {
    std::string name;
    std::int64_t sleep_seconds;
    std::string stored;
    // The answer one second after the trigger, with the price back at 100.0 so that only the
    // stored end can lock.
    bool locked_next_scan;
  };
  // Ends count from 03:04:05. Zero stores the current time and -60 a time one minute earlier, so
  // both have run out by the next scan; the most negative value is held at the start of year 0
  // instead of wrapping round into the future.
  const std::vector<Case> cases = {
      {"zero", 0, "2026-01-02T03:04:05+00:00", false},
      {"negative", -60, "2026-01-02T03:03:05+00:00", false},
      // Beyond year 9999 the end is clamped to the last readable time instead
      // of overflowing: the lock holds for good.
      {"largest", std::numeric_limits<std::int64_t>::max(), "9999-12-31T23:59:59.999999+00:00", true},
      {"most negative", std::numeric_limits<std::int64_t>::min(), "0000-01-01T00:00:00+00:00", false},
  };
  for (const Case& c : cases) {
    delete_state(kStormLockKey);
    s().STORM_SLEEP_SECONDS = c.sleep_seconds;
    ScriptedClient client;
    client.closes = flat_closes(20);
    client.price = 97.0;
    CapturedOutput out;
    // The scan that triggers answers true whatever end it stores, even one already past.
    EXPECT_TRUE(storm_locked(client)) << c.name;
    EXPECT_EQ(get_state(kStormLockKey), c.stored) << c.name;
    // Ends the capture; the text itself is not checked in this test.
    out.text();
    client.price = 100.0;
    clock_.advance_seconds(1);
    EXPECT_EQ(storm_locked(client), c.locked_next_scan) << c.name;
    // The first scan made two requests. A lock that holds adds none, one that has run out adds two
    // more.
    EXPECT_EQ(client.exchange_calls(), c.locked_next_scan ? 2 : 4) << c.name;
    // Puts the clock back, because the next case's expected end is a fixed text counted from the
    // starting time.
    clock_.advance_seconds(-1);
  }
}

TEST_F(StormLock, FailuresOfTheCheckWarnAndAnswerFalse) {
  struct Case {
    std::string name;
    bool fail_ticker, fail_candles;
    std::string line;
    int requests;
  };
  // The client counts a request before it fails. One request for the ticker case therefore shows
  // that the candles are not asked for once the price is missing.
  const std::vector<Case> cases = {
      {"ticker", true, false, "[WARN] storm check failed: OKX public API error: ticker down\n", 1},
      {"candles", false, true, "[WARN] storm check failed: OKX request failed: connection refused\n", 2},
  };
  for (const Case& c : cases) {
    ScriptedClient client;
    client.fail_ticker = c.fail_ticker;
    client.fail_candles = c.fail_candles;
    CapturedOutput out;
    EXPECT_FALSE(storm_locked(client)) << c.name;
    EXPECT_EQ(out.text(), c.line) << c.name;
    EXPECT_EQ(client.exchange_calls(), c.requests) << c.name;
    EXPECT_EQ(get_state(kStormLockKey), nullopt) << c.name;
  }
}

TEST_F(StormLock, StateReadFailureReachesTheCaller) {
  // The stored end is read before any request and outside the part that turns failures into
  // warnings, so the error passes through and the client is not called.
  break_store();
  ScriptedClient client;
  EXPECT_THROW(storm_locked(client), StoreError);
  EXPECT_EQ(client.exchange_calls(), 0);
}

TEST_F(StormLock, StateWriteFailureInsideTheCheckIsAWarning) {
  // A read-only store: the read works, the lock cannot be stored.
  ScriptedClient client;
  client.closes = flat_closes(20);
  client.price = 90.0;
  {
    SqliteDb db = open_store();
    // Rejects inserts for any key but leaves reads working, so the failure comes only when the
    // lock is stored. The price of 90.0, a fall of 10%, makes sure that point is reached.
    db.exec("CREATE TRIGGER no_lock BEFORE INSERT ON zarn_state BEGIN SELECT RAISE(ABORT, 'read only'); END");
  }
  CapturedOutput out;
  // A lock that could not be stored is not reported as held, although the fall passed the limits.
  EXPECT_FALSE(storm_locked(client));
  const std::string text = out.text();
  // Searching backwards from position 0 tests for a prefix; the error text after it is left open.
  EXPECT_EQ(text.rfind("[WARN] storm check failed: ", 0), 0u) << text;
  // The lock is announced only after it has been stored, so a failed write prints no such line.
  EXPECT_EQ(text.find("[STORM LOCK]"), std::string::npos);
  EXPECT_EQ(get_state(kStormLockKey), nullopt);
}

}  // namespace
}  // namespace zarner
