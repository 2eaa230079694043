// The size a sale is sent in: a whole multiple of the pair's lot size, never
// more than the free balance, and at least the pair's minimum size; or why no
// sale can be sent.
#pragma once

#include <string>

#include "exchange/lot_rules.h"

namespace zarner {

struct SaleSize {
  enum class Skip {
    none,           // `text` is the size to send
    no_whole_step,  // the free balance holds no whole lot step
    below_minimum,  // the size would be below the pair's minimum size
  };
  Skip skip = Skip::none;
  std::string text = "0";  // the size text: a whole multiple of the lot size
  double qty = 0.0;        // the text read as a double
};

// The lot's quantity rounded up to the next multiple of the lot size when the
// free balance and the pair's open lots (`open_qty`, this lot's included)
// both hold that much, so that selling the cheapest of several lots leaves no
// remnant of it open, and no coin outside the lots (a remnant written off as
// dust, coin the bot does not manage) is ever sold; else the smaller of the
// lot and the free balance rounded down. A size of 0 is no_whole_step, one
// below the minimum below_minimum (its `text` the size it would have been).
// Throws ExchangeError for a quantity that is not finite.
SaleSize size_sale(double lot_qty, double free, double open_qty, const LotRules& rules);

}  // namespace zarner
