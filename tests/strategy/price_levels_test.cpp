// The status line's price levels on a real store file: the next-buy level
// from the stored anchor and the average, and the rent and rescue levels.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "ledger/store_fixture.h"
#include "strategy/price_levels.h"

namespace zarner::test {
namespace {

class PriceLevels : public StoreTest {};

// The inventory is written as quantity, cost, average and layers. An absent expected value means
// that no level exists, which is different from a level of 0.
struct NextBuyCase {
  const char* name;
  Inventory inv;
  const char* anchor;  // nullptr: no stored last buy price
  double drop_from_avg;
  std::optional<double> expected;
};

// The level is the larger of the anchor less 1.5 % and the average less the configured drop. With
// an anchor of 100 and an average of 101 that is max(98.5, 98.98) = 98.98; an average of 90 gives
// max(98.5, 88.2) = 98.5. A cost of up to 0.25 counts as nothing open, and an anchor or average
// that is not a positive number drops out.
TEST_F(PriceLevels, NextBuyIsTheLargerCandidate) {
  const std::vector<NextBuyCase> cases = {
      {"nothing open, whatever the anchor", {0.0, 0.0, 0.0, 0}, "100", 2.0, std::nullopt},
      {"cost at the dust base", {0.001, 0.25, 250.0, 1}, "250", 2.0, std::nullopt},
      {"cost above the dust base", {0.001, 0.26, 260.0, 1}, nullptr, 2.0, 254.8},
      {"average-based candidate is larger", {2.0, 202.0, 101.0, 2}, "100", 2.0, 98.98},
      {"anchor-based candidate is larger", {2.0, 180.0, 90.0, 2}, "100", 2.0, 98.5},
      {"no anchor", {0.002, 100.0, 50000.0, 1}, nullptr, 2.0, 49000.0},
      {"unreadable anchor", {1.0, 101.0, 101.0, 1}, "abc", 2.0, 98.98},
      {"zero anchor", {1.0, 101.0, 101.0, 1}, "0", 2.0, 98.98},
      {"negative anchor", {1.0, 101.0, 101.0, 1}, "-5", 2.0, 98.98},
      {"empty anchor", {1.0, 101.0, 101.0, 1}, "", 2.0, 98.98},
      {"exponent anchor", {1.0, 101.0, 0.0, 1}, "1e+03", 2.0, 985.0},
      {"negative drop counts by its size", {1.0, 101.0, 101.0, 1}, nullptr, -2.0, 98.98},
      {"no candidate at all", {1.0, 101.0, 0.0, 1}, "abc", 2.0, std::nullopt},
  };
  int n = 0;
  for (const NextBuyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new file per case keeps one case's anchor from reaching the next. The path has to be set
    // before init_db, which has to run before the first set_state.
    settings_->DB_PATH = dir_.file("case" + std::to_string(++n) + ".db");
    init_db();
    settings_->BUY_DROP_FROM_AVG_PCT = c.drop_from_avg;
    if (c.anchor) set_state("BTC-USDT:last_buy_price", c.anchor);
    // Read by mistake, it would give a candidate of 985000, which would win over all expected
    // levels.
    set_state("ETH-USDT:last_buy_price", "1000000.0");  // another pair's anchor
    const std::optional<double> level = next_buy_price("BTC-USDT", c.inv);
    // Stops the case here on a mismatch, so that the expected value is not read when it is absent.
    ASSERT_EQ(level.has_value(), c.expected.has_value());
    if (level) {
      EXPECT_DOUBLE_EQ(*level, *c.expected);
    }
  }
}

// A bad anchor value is ignored, but a store that cannot be read is an error, or the level would
// quietly rest on the average alone.
TEST_F(PriceLevels, NextBuyReadErrorReachesTheCaller) {
  settings_->DB_PATH = dir_.file("missing-folder/zarner.db");
  EXPECT_THROW(next_buy_price("BTC-USDT", Inventory{1.0, 100.0, 100.0, 1}), StoreError);
  EXPECT_EQ(next_buy_price("BTC-USDT", Inventory{}), std::nullopt);  // no read without quantity
}

// Rent is the average plus its percentage, and rescue the average less the size of its percentage,
// whatever the sign: 0.5 gives 0.5 * 1.04 = 0.52 and 0.5 * 0.75 = 0.375. Without an average above
// 0 there is neither level.
TEST_F(PriceLevels, RentAndRescueFromTheAverage) {
  struct Case {
    double avg, rent_pct, rescue_pct;
    std::optional<double> rent, rescue;
  };
  const std::vector<Case> cases = {
      {100.0, 1.25, 10.0, 101.25, 90.0},
      {100.0, 1.25, -10.0, 101.25, 90.0},
      {0.5, 4.0, 25.0, 0.52, 0.375},
      {0.0, 1.25, 10.0, std::nullopt, std::nullopt},
      {-3.0, 1.25, 10.0, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.avg);
    settings_->RENT_PROFIT_PCT = c.rent_pct;
    settings_->RESCUE_TRIGGER_BELOW_AVG_PCT = c.rescue_pct;
    const Inventory inv{1.0, c.avg, c.avg, 1};
    const std::optional<double> rent = rent_price(inv);
    const std::optional<double> rescue = rescue_price(inv);
    ASSERT_EQ(rent.has_value(), c.rent.has_value());
    ASSERT_EQ(rescue.has_value(), c.rescue.has_value());
    if (rent) {
      EXPECT_DOUBLE_EQ(*rent, *c.rent);
    }
    if (rescue) {
      EXPECT_DOUBLE_EQ(*rescue, *c.rescue);
    }
  }
}

}  // namespace
}  // namespace zarner::test
