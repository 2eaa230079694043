// The price text at its thresholds: the tests are on the value itself, and
// the decimals are the nearest to the double's exact value, ties to even.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ledger/price_text.h"

namespace zarner {
namespace {

TEST(PriceText, ThresholdsAndDecimals) {
  const std::vector<std::pair<std::optional<double>, std::string>> cases = {
      {std::nullopt, "n/a"},
      {1000.0, "1,000.00"},
      {1234567.891, "1,234,567.89"},
      {1000.125, "1,000.12"},  // exact tie goes to the even digit
      {65000.0, "65,000.00"},
      {999.99996, "1000.0000"},  // below 1000: no separator, though it rounds up
      {1.0, "1.0000"},
      {97.515, "97.5150"},
      {1.03125, "1.0312"},
      {0.999999999, "1.00000000"},
      {0.5, "0.50000000"},
      {0.0, "0.00000000"},
      {0.000012345678, "0.00001235"},
      {-5.0, "-5.00000000"},
      {-1234.5, "-1234.50000000"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(format_price(value), text);
  }
  EXPECT_EQ(format_price(1000), "1,000.00");  // a whole number is the same number
}

}  // namespace
}  // namespace zarner
