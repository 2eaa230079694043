// The size a sale is sent in: its lot rounded up to the pair's lot size when
// the free balance and the open lots hold that much, else what is free
// rounded down, and the reasons a sale cannot be sent at all.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/errors.h"
#include "exchange/sale_size.h"

namespace zarner {
namespace {

using Skip = SaleSize::Skip;

TEST(SaleSizes, AreWholeLotStepsNeverMoreThanIsFreeAndAtLeastTheMinimum) {
  struct Case {
    std::string name;
    double lot, free, open;  // the lot, the free coin, the pair's open lots
    LotRules rules;
    Skip skip;
    std::string text;
  };
  const LotRules eth{{1, 6}, {1, 4}}, sol{{1, 6}, {1, 3}}, ton{{1, 4}, {1, 1}}, btc{{1, 8}, {1, 5}};
  const LotRules doge{{1, 6}, {10, 0}}, halves{{5, 1}, {5, 1}};
  const std::vector<Case> cases = {
      {"a lot that is all the coin: rounded down", 0.029468502, 0.029468502, 0.029468502, eth, Skip::none,
       "0.029468"},
      {"a lot among others: rounded up, whole", 0.029468502, 0.059, 0.059, eth, Skip::none, "0.029469"},
      {"free exactly the rounded-up lot", 0.029468502, 0.029469, 0.059, eth, Skip::none, "0.029469"},
      // Coin the lots do not hold (a remnant written off as dust, coin the
      // bot does not manage) is never sold.
      {"a lot alone beside coin of no lot", 0.029468502, 0.0295, 0.029468502, eth, Skip::none, "0.029468"},
      {"lots just short of the rounded-up lot", 0.029468502, 0.059, 0.0294689999, eth, Skip::none, "0.029468"},
      {"less free than the lot", 0.05, 0.0400004, 0.05, eth, Skip::none, "0.04"},
      {"the cheaper of two lots at 0.0001", 2.4975, 4.99, 4.99, ton, Skip::none, "2.4975"},
      {"a lot off the 0.0001 step, among others", 2.49750249, 4.99, 4.99, ton, Skip::none, "2.4976"},
      {"a lot off the 0.0001 step, alone", 2.49750249, 2.49750249, 2.49750249, ton, Skip::none, "2.4975"},
      {"BTC's step, as before lot sizes were read", 0.0518153527, 1.0, 1.0, btc, Skip::none, "0.05181536"},
      {"a step of 0.5", 1.7, 1.7, 1.7, halves, Skip::none, "1.5"},
      {"exactly the minimum", 0.001, 0.001, 0.001, sol, Skip::none, "0.001"},
      {"DOGE's minimum of 10", 10.0000005, 10.0000005, 10.0000005, doge, Skip::none, "10"},
      {"less free than a step", 0.05, 0.0000009, 0.05, eth, Skip::no_whole_step, "0"},
      {"a remnant lot alone", 0.0000009, 0.0000009, 0.0000009, eth, Skip::no_whole_step, "0"},
      {"a remnant lot beside coin of no lot", 0.0000009, 0.5, 0.0000009, eth, Skip::no_whole_step, "0"},
      {"nothing free", 0.05, 0.0, 0.05, eth, Skip::no_whole_step, "0"},
      {"a free balance that is no number", 0.05, std::nan(""), 0.05, eth, Skip::no_whole_step, "0"},
      {"a lot below the minimum", 0.0005, 1.0, 1.0, sol, Skip::below_minimum, "0.0005"},
      {"free below the minimum", 0.05, 0.000999, 0.05, sol, Skip::below_minimum, "0.000999"},
      {"rounded down below the minimum", 10.5, 9.999999, 10.5, doge, Skip::below_minimum, "9.999999"},
  };
  for (const Case& c : cases) {
    const SaleSize size = size_sale(c.lot, c.free, c.open, c.rules);
    EXPECT_EQ(size.skip, c.skip) << c.name;
    EXPECT_EQ(size.text, c.text) << c.name;
    EXPECT_EQ(size.qty, std::stod(c.text)) << c.name;
    if (c.skip == Skip::none) {
      EXPECT_LE(size.qty, c.free) << c.name << ": never more than is free";
      EXPECT_LE(size.qty, c.open) << c.name << ": never more than the lots hold";
    }
  }
  EXPECT_THROW(size_sale(std::nan(""), 1.0, 1.0, eth), ExchangeError);
}

}  // namespace
}  // namespace zarner
