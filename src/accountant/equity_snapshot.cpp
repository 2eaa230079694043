// The balance reads go through the client's per-scan balance snapshot, so one
// snapshot normally costs at most one account-balance request. No database
// connection is open while the exchange is asked.
#include "accountant/equity_snapshot.h"

#include <cmath>
#include <optional>

#include "accountant/accountant_settings.h"
#include "accountant/accountant_store.h"
#include "accountant/report_json.h"
#include "accountant/snapshot_csv.h"
#include "common/number_text.h"
#include "common/parse_rules.h"
#include "common/sqlite_db.h"
#include "exchange/okx_client.h"

namespace zarner {
namespace {

// The baseline and the time it was set are two state rows, written together by
// _resolve_starting_equity. Renaming the first key would make a stored baseline unfindable and
// start a new one.
constexpr const char* kBaselineKey = "starting_equity_usdt";
constexpr const char* kBaselineTimeKey = "starting_equity_timestamp_utc";

// The 14 columns are bound by position in store_snapshot, so a change of order here has to be made
// there too.
constexpr const char* kInsertSnapshot =
    "INSERT INTO accountant_snapshots (timestamp_utc, total_equity_usdt, cash_usdt, managed_value_usdt, "
    "managed_cost_usdt, managed_unrealized_usdt, unexplained_equity_gap_usdt, starting_equity_usdt, "
    "net_external_flow_usdt, strategy_net_change_usdt, strategy_return_pct, integrity_score, healthy_symbols, "
    "audited_symbols) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertAudit =
    "INSERT INTO accountant_symbol_audits (snapshot_id, symbol, exchange_qty, local_qty, difference_qty, status) "
    "VALUES (?, ?, ?, ?, ?, ?)";

// The text before the first "-", or the whole symbol without one.
std::string base_coin(const std::string& symbol) { return symbol.substr(0, symbol.find('-')); }

template <class Field>
Figure sum_rows(const std::vector<SummaryRow>& rows, Field field) {
  // The sum starts as a whole number, so without rows the figure is an integer 0 and the JSON
  // report shows 0, not a decimal.
  Figure sum = std::int64_t{0};
  for (const SummaryRow& row : rows) sum = plus(sum, row.*field);
  return sum;
}

// Adds up every row of the symbol, since one symbol may have several; a symbol without rows counts
// as 0.
Figure local_qty_of(const std::string& symbol, const std::vector<SummaryRow>& rows) {
  Figure sum = std::int64_t{0};
  for (const SummaryRow& row : rows) {
    if (row.symbol == symbol) sum = plus(sum, row.qty);
  }
  return sum;
}

SymbolAudit audit_symbol(OKXClient& client, const std::string& symbol, const std::vector<SummaryRow>& rows) {
  SymbolAudit audit;
  audit.symbol = symbol;
  const double balance = client.total_balance(base_coin(symbol));
  audit.exchange_qty = balance > 0.0 ? balance : 0.0;  // nan gives 0.0 too
  audit.local_qty = local_qty_of(symbol, rows);
  // Positive when the exchange holds more than the local rows say, negative when it holds less.
  audit.difference_qty = audit.exchange_qty - as_double(audit.local_qty);
  // A difference equal to the tolerance still matches. With the default 0.00000001, 0.5 on the
  // exchange against 0.499 locally is a MISMATCH. A nan difference fails the comparison and is a
  // MISMATCH too.
  audit.status =
      std::fabs(audit.difference_qty) <= accountant_settings().ACCOUNTANT_QTY_TOLERANCE ? "MATCH" : "MISMATCH";
  return audit;
}

// Share of matching audits in percent, the division first; 100.0 for none.
double integrity_score_of(std::int64_t healthy, std::int64_t audited) {
  // Avoids dividing by zero when no coins are configured. Otherwise 3 matches of 4 give 0.75 * 100
  // = 75.
  if (audited <= 0) return 100.0;
  return static_cast<double>(healthy) / static_cast<double>(audited) * 100.0;
}

// The snapshot row and its audit rows, in one transaction.
void store_snapshot(const std::string& db_path, const SnapshotReport& r) {
  SqliteDb db(db_path);
  Transaction tx(db);
  db.run(kInsertSnapshot, r.timestamp_utc, r.total_equity_usdt, r.cash_usdt, as_double(r.managed_value_usdt),
         as_double(r.managed_cost_usdt), as_double(r.managed_unrealized_usdt), r.unexplained_equity_gap_usdt,
         r.starting_equity_usdt, r.net_external_flow_usdt, r.strategy_net_change_usdt, r.strategy_return_pct,
         r.integrity_score, r.healthy_symbols, r.audited_symbols);
  // SQLite keeps the last row id per connection and changes it with each insert, so it is read on
  // this connection and before the first audit row goes in.
  Statement last_id = db.prepare("SELECT last_insert_rowid()");
  last_id.step();
  const std::int64_t snapshot_id = last_id.column_int64(0);
  Statement insert_audit = db.prepare(kInsertAudit);
  for (const SymbolAudit& a : r.symbol_audits) {
    insert_audit.bind_all(snapshot_id, a.symbol, a.exchange_qty, as_double(a.local_qty), a.difference_qty, a.status)
        .run();
    insert_audit.reset();
  }
  tx.commit();
}

}  // namespace

double _resolve_starting_equity(const std::string& db_path, double current_equity) {
  const double configured = accountant_settings().ACCOUNTANT_STARTING_EQUITY;
  // A configured baseline wins and is not stored, so removing the setting brings the stored one
  // back.
  if (configured > 0) return configured;
  const std::optional<std::string> stored = _get_accountant_state(db_path, kBaselineKey);
  double value = 0.0;
  // A stored text that is no finite number above 0 counts as no baseline.
  if (stored && !stored->empty() && try_parse_decimal(*stored, value) && std::isfinite(value) && value > 0) {
    return value;
  }
  // A current equity of 0 or less is stored as well, but the check above rejects it next time, so
  // the baseline is set anew until a positive equity is seen.
  _set_accountant_states(db_path, {{kBaselineKey, plain_number(current_equity)}, {kBaselineTimeKey, _utc_now_iso()}});
  return current_equity;
}

SnapshotReport take_snapshot(OKXClient& client, const std::string& db_path, const std::vector<std::string>& zarn_coins,
                             const std::vector<SummaryRow>& managed_rows) {
  // The tables must exist before the baseline lookup and the inserts further down.
  init_accountant_db(db_path);
  SnapshotReport r;
  r.total_equity_usdt = client.total_equity_usdt();
  r.cash_usdt = client.available_balance("USDT");
  r.managed_value_usdt = sum_rows(managed_rows, &SummaryRow::value);
  r.managed_cost_usdt = sum_rows(managed_rows, &SummaryRow::cost);
  r.managed_unrealized_usdt = minus(r.managed_value_usdt, r.managed_cost_usdt);

  for (const std::string& symbol : zarn_coins) {
    r.symbol_audits.push_back(audit_symbol(client, symbol, managed_rows));
    if (r.symbol_audits.back().status == "MATCH") ++r.healthy_symbols;
  }
  r.audited_symbols = static_cast<std::int64_t>(r.symbol_audits.size());
  r.integrity_score = integrity_score_of(r.healthy_symbols, r.audited_symbols);

  r.starting_equity_usdt = _resolve_starting_equity(db_path, r.total_equity_usdt);
  r.net_external_flow_usdt = accountant_settings().ACCOUNTANT_NET_EXTERNAL_FLOW;
  // External flow is taken out so that deposits do not look like profit. Equity 1050, baseline
  // 1000 and flow 20 give a change of 30, which is a return of 3 percent.
  r.strategy_net_change_usdt = (r.total_equity_usdt - r.starting_equity_usdt) - r.net_external_flow_usdt;
  r.strategy_return_pct =
      r.starting_equity_usdt > 0 ? r.strategy_net_change_usdt / r.starting_equity_usdt * 100.0 : 0.0;
  // Whatever is neither free USDT nor managed inventory. Equity 1050 with cash 400 and managed
  // value 600 leaves a gap of 50.
  r.unexplained_equity_gap_usdt = (r.total_equity_usdt - r.cash_usdt) - as_double(r.managed_value_usdt);

  r.timestamp_utc = _utc_now_iso();
  // A single mismatch brings the score below 100 and lowers the confidence.
  r.accounting_confidence = r.integrity_score < 100 ? "VERIFIED_EQUITY_ONLY" : "HIGH";
  r.profit_note = kProfitNote;

  // The database comes first. If the JSON report then fails, the committed rows stay and no CSV
  // row is added; if the CSV fails, the rows and the new report both stay.
  store_snapshot(db_path, r);
  write_report_json(r);
  _append_snapshot_csv(r);
  return r;
}

}  // namespace zarner
