// Percent change, elapsed seconds since stored time texts (with a pinned
// clock), stored numbers read back, and the saturating conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "strategy/numeric_helpers.h"

namespace zarner {
namespace {

using std::nullopt;
using std::optional;

// 2026-01-02T03:04:05.000000Z in microseconds.
constexpr std::int64_t kNow = 1767323045LL * 1000000;

// Holds the UTC clock at one instant for the lifetime of the object. The destructor removes the
// override even when a test ends early, so later tests do not inherit the pinned time.
class PinnedClock {
 public:
  explicit PinnedClock(std::int64_t micros) {
    set_utc_clock_for_testing([micros] { return micros; });
  }
  ~PinnedClock() { set_utc_clock_for_testing(nullptr); }
};

TEST(PctChange, Table) {
  struct Case {
    optional<double> old_value, new_value, expected;
  };
  // A base of zero, negative zero included, has no percent change and gives no value, as does a
  // missing figure on either side. A new value of zero is valid: from 5 to 0 is -100.
  const std::vector<Case> cases = {
      {100.0, 101.5, 1.5},      {200.0, 197.0, -1.5},  {0.0, 5.0, nullopt}, {-0.0, 5.0, nullopt},
      {nullopt, 5.0, nullopt},  {5.0, nullopt, nullopt}, {5.0, 0.0, -100.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pct_change(c.old_value, c.new_value), c.expected)
        << (c.old_value ? *c.old_value : -1) << " -> " << (c.new_value ? *c.new_value : -1);
  }
}

TEST(PctChange, EvaluatesDifferenceThenDivisionThenTimes100) {
  // (101.25 - 100) / 100 * 100 is exactly 1.25; 101.25/100 - 1 would not be.
  EXPECT_EQ(pct_change(100.0, 101.25), 1.25);
}

TEST(SecondsSinceIso, TableWithPinnedClock) {
  PinnedClock clock(kNow);
  struct Case {
    optional<std::string> text;
    std::int64_t expected;
  };
  // Text that is absent or cannot be read, such as a month 13, gives the default kLongAgoSeconds.
  // Fractions are cut toward zero in both directions: 30.7 seconds ago gives 30, and 2.5 seconds
  // ahead gives -2, where rounding down would give -3.
  const std::vector<Case> cases = {
      {nullopt, kLongAgoSeconds},
      {"", kLongAgoSeconds},
      {"yesterday", kLongAgoSeconds},
      {"2026-13-02T03:04:05+00:00", kLongAgoSeconds},
      // 30.7 seconds ago, with "+00:00", "Z" and no offset (UTC, not local time).
      {"2026-01-02T03:03:34.300000+00:00", 30},
      {"2026-01-02T03:03:34.3Z", 30},
      {"2026-01-02T03:03:34.3", 30},
      {"2026-01-02 03:03:34.300000", 30},
      // The same instant written with another offset.
      {"2026-01-02T05:04:05+02:00", 0},
      {"2026-01-02T01:04:05-02:00", 0},
      // Future times truncate toward zero.
      {"2026-01-02T03:04:07.500000+00:00", -2},
      {"2026-01-02T03:04:05.500000+00:00", 0},
      {"2026-01-02T03:05:35.500000+00:00", -90},
      {"2026-01-02T03:03:05.1+00:00", 59},
      // A date alone is midnight UTC; hours and minutes alone read too.
      {"2026-01-02", 3 * 3600 + 4 * 60 + 5},
      {"2026-01-02T03:04", 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(seconds_since_iso(c.text), c.expected) << (c.text ? *c.text : "<absent>");
  }
  // The second argument replaces the default answer for unreadable text.
  EXPECT_EQ(seconds_since_iso(std::string("bad"), 7), 7);
}

TEST(SafeFloat, Table) {
  struct Case {
    optional<std::string> text;
    optional<double> expected;
  };
  // Spaces around a number are accepted, but the rest of the text must be one number, so "1.2.3"
  // gives nothing. The text "1e400" is too large for a double and is refused like "nan" and "inf",
  // so callers get a finite number or none.
  const std::vector<Case> cases = {
      {" 1.25 ", 1.25}, {"1e-05", 0.00001}, {"-3", -3.0},   {"65000.0", 65000.0},
      {"", nullopt},    {"abc", nullopt},   {nullopt, nullopt}, {"1.2.3", nullopt},
      {"nan", nullopt}, {"inf", nullopt},   {"1e400", nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_safe_float(c.text), c.expected) << (c.text ? *c.text : "<absent>");
  }
}

TEST(Saturating, ConversionsNeverOverflow) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct TruncCase {
    double value;
    std::int64_t expected;
  };
  // The last value is 2^63, one above the largest int64. Casting it directly is undefined in C++,
  // so the limit must be tested before the conversion. Nan has no nearest limit and becomes 0.
  const std::vector<TruncCase> truncs = {
      {24.9, 24}, {-2.9, -2}, {0.0, 0}, {std::nan(""), 0},
      {HUGE_VAL, kMax}, {-HUGE_VAL, kMin}, {1e300, kMax}, {9223372036854775808.0, kMax},
  };
  for (const TruncCase& c : truncs) EXPECT_EQ(saturating_trunc(c.value), c.expected) << c.value;

  struct ArithCase {
    std::int64_t a, b, product, sum;
  };
  // Each pair is checked for both product and sum. kMax / 3600 + 1 is the first count of hours
  // whose seconds no longer fit, so its product stops at kMax while its sum stays exact. kMin * -1
  // would be kMax + 1 and stops at kMax too.
  const std::vector<ArithCase> ariths = {
      {24, 3600, 86400, 3624},
      {-24, 3600, -86400, 3576},
      {kMax, 2, kMax, kMax},
      {kMax / 3600 + 1, 3600, kMax, kMax / 3600 + 3601},
      {kMin, 2, kMin, kMin + 2},
      {kMin, -1, kMax, kMin},
      {-(kMax / 3600) - 2, 3600, kMin, -(kMax / 3600) + 3598},
      {0, kMin, 0, kMin},
  };
  for (const ArithCase& c : ariths) {
    EXPECT_EQ(saturating_mul(c.a, c.b), c.product) << c.a << " * " << c.b;
    EXPECT_EQ(saturating_add(c.a, c.b), c.sum) << c.a << " + " << c.b;
  }
  EXPECT_EQ(saturating_add(kMin, -1), kMin);
}

}  // namespace
}  // namespace zarner
