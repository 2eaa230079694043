// One candle as the strategy sees it: the exchange's time stamp (milliseconds,
// used only for ordering) and the closing price; the other columns are dropped.
#pragma once

#include <cstdint>

namespace zarner {

struct CandleRow {
  std::int64_t ts = 0;
  double close = 0.0;

  bool operator==(const CandleRow&) const = default;
};

}  // namespace zarner
