// The local exchange's exact decimal arithmetic on size texts: whole multiples
// of a lot, comparisons and quantities rounded down to whole lots, at sizes
// and places beyond what a double holds exactly.
#include <gtest/gtest.h>

#include <cmath>

#include "lot_size.h"

namespace zarner::test {
namespace {

using local_okx::Decimal;

// Throws on an unreadable text, so a mistyped table entry fails its test and an empty optional is
// never dereferenced.
Decimal decimal(const std::string& text) {
  const auto value = local_okx::read_decimal(text);
  if (!value) throw std::runtime_error("not a decimal: " + text);
  return *value;
}

TEST(LocalExchangeLotSize, MultiplesAndComparisonsAreExact) {
  struct Case {
    std::string size, lot;
    bool multiple;
    int order;  // compare(size, lot)
  };
  // Scale must not matter: "0.0001000" equals "0.0001", and leading zeros or a missing whole part
  // are accepted. 0.0294685 is 29468.5 lots of 0.000001 and so no multiple, while zero is a
  // multiple of a lot although it is smaller.
  const std::vector<Case> cases = {
      {"0.0294685", "0.000001", false, 1},
      {"0.029468", "0.000001", true, 1},
      {"0.0295", "0.000001", true, 1},
      {"1", "0.0001", true, 1},
      {"0.00012", "0.0001", false, 1},
      {"0.0001", "0.0001000", true, 0},
      {"1.5", "0.5", true, 1},
      {"1.25", "0.5", false, 1},
      {"0.25", "0.5", false, -1},
      {"25", "10", false, 1},
      {"30", "10", true, 1},
      {"0.3", "0.1", true, 1},  // 0.3 / 0.1 is 2.9999999999999996 in doubles
      {"00012.3400", "0.01", true, 1},
      {".5", "0.5", true, 0},
      {"0", "0.1", true, -1},
      {"1000000000000000000000000000007", "7", false, 1},  // 10^30 leaves 1 over a multiple of 7
      {"1000000000000000000000000000006", "7", true, 1},
      {"0.000000000000000001", "0.000000000000000001", true, 0},
      {"123456789012345678", "123456789012345678", true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_okx::is_multiple(decimal(c.size), decimal(c.lot)), c.multiple) << c.size << " at " << c.lot;
    EXPECT_EQ(local_okx::compare(decimal(c.size), decimal(c.lot)), c.order) << c.size << " vs " << c.lot;
    // Swapping the sides must flip the sign, and equal values must give 0 both ways.
    EXPECT_EQ(local_okx::compare(decimal(c.lot), decimal(c.size)), -c.order) << c.lot << " vs " << c.size;
  }
  for (const std::string bad : {"", ".", "5.", "-1", "+1", "1e-3", " 1", "1 ", "0x10", "1.2.3"})
    EXPECT_FALSE(local_okx::read_decimal(bad)) << bad;
}

TEST(LocalExchangeLotSize, QuantitiesRoundDownToWholeLotsAsCleanTexts) {
  struct Case {
    double quantity;
    std::string lot, text;
  };
  // A quotient a hair below a whole lot counts as whole: a plain floor of 99.99999999999999 at
  // 0.000001 would give 99.999999, not 100. A real shortfall still rounds down, so 0.9 of a lot
  // becomes 0 and 142.857 in tens becomes 140. Texts carry no trailing zeros, and negative, NaN
  // and infinite quantities give "0".
  const std::vector<Case> cases = {
      {100.0 / 1960.0, "0.000001", "0.05102"},
      {100.0 / 2000.0, "0.000001", "0.05"},
      {7.0 / 0.07, "0.000001", "100"},  // 99.99999999999999 in doubles
      {0.3 / 0.1, "1", "3"},
      {10.0 / 3.0, "0.5", "3"},
      {142.857, "10", "140"},
      {0.0000009, "0.000001", "0"},
      {1e6 / 3.0, "0.00000001", "333333.33333333"},
      {0.0, "0.1", "0"},
      {-1.0, "0.1", "0"},
      {std::nan(""), "0.1", "0"},
      {INFINITY, "0.1", "0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(local_okx::floor_to_lot(c.quantity, decimal(c.lot)), c.text) << c.quantity << " at " << c.lot;
}

}  // namespace
}  // namespace zarner::test
