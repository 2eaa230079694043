// Number texts: the shortest round-trip form and the fixed forms, as tables.
#include "common/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/parse_rules.h"

namespace zarner {
namespace {

// Checks how numbers become text. plain_number gives the shortest digits that read back as the
// same double, while fixed, fixed_signed and fixed_grouped round to a given number of decimals.
// Tables pin the exact texts, and the round-trip test sends the output of plain_number back
// through the decimal parser.
struct PlainCase {
  double value;
  const char* text;
};

TEST(PlainNumber, LaysOutShortestDigits) {
  // Positional form holds from 0.0001 up to just below 1e16; outside that range an exponent of at
  // least two digits is used, as in 1e-05. Whole values keep a ".0", and negative zero keeps its
  // sign.
  const PlainCase cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {42.0, "42.0"},
      {100.0, "100.0"},
      {0.5, "0.5"},
      {-0.12, "-0.12"},
      {65000.0, "65000.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {0.000123, "0.000123"},
      {0.0000123, "1.23e-05"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {2.5e16, "2.5e+16"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {123456.789, "123456.789"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plain_number(c.value), c.text) << c.text;
  }
  EXPECT_EQ(plain_number(std::nan("")), "nan");
  // The integer overload adds no ".0".
  EXPECT_EQ(plain_number(std::int64_t{-42}), "-42");
}

TEST(PlainNumber, ReadsBackAsTheSameDouble) {
  // 3.0e-310 is below the normal range of a double, where fewer bits of precision are left.
  const double values[] = {0.1, 1.0 / 3, 2.0 / 3 * 1e-7, 123456789.123456789, 1e300, 3.0e-310, 87654.3210};
  for (double v : values) {
    double back = 0;
    ASSERT_TRUE(try_parse_decimal(plain_number(v), back)) << plain_number(v);
    // The comparison is exact on purpose: a difference in the last bit is a failure.
    EXPECT_EQ(back, v) << plain_number(v);
    EXPECT_EQ(parse_decimal(plain_number(-v)), -v);
  }
  EXPECT_TRUE(std::isinf(parse_decimal(plain_number(std::numeric_limits<double>::infinity()))));
  // NaN is unequal to itself, so it needs isnan instead of a comparison.
  EXPECT_TRUE(std::isnan(parse_decimal(plain_number(std::nan("")))));
}

// One value with its three layouts: the signed form puts "+" before zero and positive values, the
// grouped form puts commas between thousands.
struct FixedCase {
  double value;
  int decimals;
  const char* fixed;
  const char* signed_text;
  const char* grouped;
};

TEST(Fixed, RoundsTheExactValueWithTiesToEven) {
  // Rounding goes by the value the double really holds. 0.375 is held exactly, so it is a tie and
  // goes to the even digit, 0.38; 2.675 is held slightly low and gives 2.67. 999.999 carries into
  // a new digit, so grouping has to follow the rounding to give 1,000.00.
  const FixedCase cases[] = {
      {1.25, 1, "1.2", "+1.2", "1.2"},           // exact tie: even digit
      {1.35, 1, "1.4", "+1.4", "1.4"},           // 1.35 is really 1.350000000000000088...
      {2.675, 2, "2.67", "+2.67", "2.67"},       // 2.67499999999999982236431605997495353221893310546875
      {0.125, 2, "0.12", "+0.12", "0.12"},       // exact tie
      {0.375, 2, "0.38", "+0.38", "0.38"},       // exact tie
      {-0.001, 2, "-0.00", "-0.00", "-0.00"},    // tiny negative keeps its sign
      {0.0, 2, "0.00", "+0.00", "0.00"},
      {1234567.891, 2, "1234567.89", "+1234567.89", "1,234,567.89"},
      {-1234.5, 2, "-1234.50", "-1234.50", "-1,234.50"},
      {999.999, 2, "1000.00", "+1000.00", "1,000.00"},
      {100.0, 2, "100.00", "+100.00", "100.00"},
      {123456.0, 0, "123456", "+123456", "123,456"},
      {0.5, 0, "0", "+0", "0"},
      {1.5, 0, "2", "+2", "2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fixed(c.value, c.decimals), c.fixed) << c.fixed;
    EXPECT_EQ(fixed_signed(c.value, c.decimals), c.signed_text) << c.fixed;
    EXPECT_EQ(fixed_grouped(c.value, c.decimals), c.grouped) << c.fixed;
  }
}

}  // namespace
}  // namespace zarner
