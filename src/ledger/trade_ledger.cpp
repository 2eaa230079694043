// The row is built in memory and appended with one write (see csv_writer.h),
// so a failure leaves either the whole row or none of it, and a file left
// empty or with a cut-off row by a crash gets its header or its row end.
#include "ledger/trade_ledger.h"

#include <string>
#include <vector>

#include "common/clock.h"
#include "common/crash_point.h"
#include "common/csv_writer.h"
#include "common/number_text.h"
#include "common/settings.h"

namespace zarner {
namespace {

std::string header_row() {
  std::vector<std::string> names(kTradeLedgerColumns.begin(), kTradeLedgerColumns.end());
  return csv_row(names);
}

std::string optional_fixed(std::optional<double> value, int decimals) {
  return value ? fixed(*value, decimals) : std::string();
}

}  // namespace

void log_trade_csv(const std::string& symbol, const std::string& action, double price, double qty,
                   double usdt, std::int64_t layer_count, double avg_cost,
                   std::optional<double> pnl_pct, std::optional<double> pnl_usdt,
                   const std::string& reason) {
  const std::string row = csv_row({
      utc_now_iso(),
      symbol,
      action,
      fixed(price, 10),
      fixed(qty, 10),
      fixed(usdt, 4),
      plain_number(layer_count),
      avg_cost != 0.0 ? fixed(avg_cost, 10) : std::string(),
      optional_fixed(pnl_pct, 4),
      optional_fixed(pnl_usdt, 4),
      reason,
  });
  crash_point(crash_points::kTradeLedgerWrite);
  append_csv_row(settings().TRADES_CSV, header_row(), row, "trade ledger");
}

}  // namespace zarner
