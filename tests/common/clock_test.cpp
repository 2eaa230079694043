// ISO time texts: writing with and without a fraction, reading back forms with
// and without an offset.
#include "common/clock.h"

#include <gtest/gtest.h>

#include <optional>

namespace zarner {
namespace {

// Checks the conversion between microseconds since 1970 and ISO texts in both directions, and the
// replaceable clock behind utc_now_iso. Writing gives UTC with the offset +00:00; reading takes
// more forms and gives nullopt for a text it refuses.
TEST(IsoTime, WritesMicrosecondsAndOffset) {
  EXPECT_EQ(iso_from_micros(0), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(iso_from_micros(1767323045123456), "2026-01-02T03:04:05.123456+00:00");
  EXPECT_EQ(iso_from_micros(1767323045000000), "2026-01-02T03:04:05+00:00");
  EXPECT_EQ(iso_from_micros(1767323045000001), "2026-01-02T03:04:05.000001+00:00");
  EXPECT_EQ(iso_from_micros(951782400000000), "2000-02-29T00:00:00+00:00");
  // One microsecond before 1970: the seconds must round down, not toward zero, so that the
  // fraction is .999999.
  EXPECT_EQ(iso_from_micros(-1), "1969-12-31T23:59:59.999999+00:00");
  // 25 characters without a fraction, 32 with the point and six digits.
  EXPECT_EQ(utc_now_iso().size() == 32 || utc_now_iso().size() == 25, true);
}

TEST(IsoTime, InjectedClockIsUsed) {
  set_utc_clock_for_testing([] { return std::int64_t{1767323045000000}; });
  EXPECT_EQ(utc_now_iso(), "2026-01-02T03:04:05+00:00");
  // nullptr brings the real clock back; otherwise later tests in this process would see a frozen
  // time.
  set_utc_clock_for_testing(nullptr);
  EXPECT_NE(utc_now_iso(), "2026-01-02T03:04:05+00:00");
}

struct ParseCase {
  const char* text;
  std::optional<std::int64_t> micros;
};

TEST(IsoTime, ReadsBackTheForms) {
  const std::int64_t t = 1767323045000000;  // 2026-01-02T03:04:05Z
  // Offsets are subtracted: 05:04:05+02:00 and 01:04:05-0200 are both 03:04:05 UTC. A text without
  // an offset counts as UTC, and missing parts count as zero.
  const ParseCase cases[] = {
      {"2026-01-02T03:04:05+00:00", t},
      {"2026-01-02T03:04:05.123456+00:00", t + 123456},
      {"2026-01-02T03:04:05.5", t + 500000},
      {"2026-01-02T03:04:05", t},
      {"2026-01-02 03:04:05", t},
      {"2026-01-02T03:04:05Z", t},
      {"2026-01-02T05:04:05+02:00", t},
      {"2026-01-02T01:04:05-0200", t},
      {"2026-01-02T03:04", t - 5000000},
      {"2026-01-02", t - (3 * 3600 + 4 * 60 + 5) * 1000000LL},
      {"", std::nullopt},
      {"garbage", std::nullopt},
      {"2026-13-02T03:04:05", std::nullopt},
      {"2026-02-30T03:04:05", std::nullopt},
      {"2026-01-02T24:00:00", std::nullopt},
      {"2026-01-02T03:04:05+00:00 ", std::nullopt},
      {"2026-01-02X03:04:05", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_iso_micros(c.text), c.micros) << c.text;
  }
  // The fraction here is .000007, so its leading zeros must survive both ways.
  EXPECT_EQ(parse_iso_micros(iso_from_micros(t + 7)), t + 7);
}

}  // namespace
}  // namespace zarner
