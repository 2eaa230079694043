// One pair's totals after a scan: what the scan keeps for each pair whose work
// finished, and what the scan summary and the accountant read back.
#pragma once

#include <cstdint>
#include <string>

namespace zarner {

struct SummaryRow {
  std::string symbol;
  double qty = 0.0;          // open base-coin quantity after the trade step
  double cost = 0.0;         // its cost basis in USDT
  std::int64_t layers = 0;   // open lots
  double value = 0.0;        // qty times the price read at the start of the pair's work

  bool operator==(const SummaryRow&) const = default;
};

}  // namespace zarner
