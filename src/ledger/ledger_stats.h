// Ledger statistics for the scan summary: today's buys and sells, today's and
// all-time rent and the best-earning pair, read back from the trade ledger file.
#pragma once

#include <cstdint>
#include <string>

namespace zarner {

struct LedgerStats {
  std::int64_t buys_today = 0;
  std::int64_t sells_today = 0;
  double rent_today = 0.0;
  double rent_total = 0.0;
  std::string best_symbol = "n/a";
  double best_rent = 0.0;

  bool operator==(const LedgerStats&) const = default;
};

// Reads the whole file at TRADES_CSV. Never fails: a missing file gives the
// defaults; a file that cannot be opened or read (bad CSV, invalid UTF-8)
// gives the counts and sums gathered until then, with the best pair unset.
LedgerStats read_ledger_stats();

}  // namespace zarner
