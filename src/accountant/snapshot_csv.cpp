// Built on the shared CSV append, which also serves the trade ledger.
#include "accountant/snapshot_csv.h"

#include "accountant/accountant_settings.h"
#include "common/csv_writer.h"
#include "common/number_text.h"

namespace zarner {

// Turns one snapshot report into CSV text and hands it, with the header, to the shared file
// writer. The column list and the row builder are matched by position alone, so a column added,
// dropped or moved in one needs the same change in the other.
const std::vector<std::string>& snapshot_csv_columns() {
  // The snapshot row's columns in table order.
  static const std::vector<std::string> columns = {
      "timestamp_utc", "total_equity_usdt", "cash_usdt", "managed_value_usdt", "managed_cost_usdt",
      "managed_unrealized_usdt", "unexplained_equity_gap_usdt", "starting_equity_usdt", "net_external_flow_usdt",
      "strategy_net_change_usdt", "strategy_return_pct", "integrity_score", "healthy_symbols", "audited_symbols"};
  return columns;
}

std::string snapshot_csv_row(const SnapshotReport& r) {
  // The managed figures go through figure_text because they hold either kind: an untouched whole 0
  // is written as 0, a decimal zero as 0.0. Passing them through as_double first would lose that
  // difference.
  return csv_row({r.timestamp_utc, plain_number(r.total_equity_usdt), plain_number(r.cash_usdt),
                  figure_text(r.managed_value_usdt), figure_text(r.managed_cost_usdt),
                  figure_text(r.managed_unrealized_usdt), plain_number(r.unexplained_equity_gap_usdt),
                  plain_number(r.starting_equity_usdt), plain_number(r.net_external_flow_usdt),
                  plain_number(r.strategy_net_change_usdt), plain_number(r.strategy_return_pct),
                  plain_number(r.integrity_score), plain_number(r.healthy_symbols),
                  plain_number(r.audited_symbols)});
}

void _append_snapshot_csv(const SnapshotReport& report) {
  // The header goes along on each call, since append_csv_row decides whether the file still needs
  // it.
  append_csv_row(accountant_settings().ACCOUNTANT_SNAPSHOTS_CSV, csv_row(snapshot_csv_columns()),
                 snapshot_csv_row(report), "snapshot CSV");
}

}  // namespace zarner
