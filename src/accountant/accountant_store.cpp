// The accountant's tables live in the bot's database file but are its own:
// it never touches the ledger's tables, and the ledger never touches these.
#include "accountant/accountant_store.h"

#include "common/clock.h"
#include "common/sqlite_db.h"

namespace zarner {
namespace {

// AUTOINCREMENT keeps SQLite from giving a deleted row's id to a new snapshot, so old audit rows
// can never end up attached to a later one.
constexpr const char* kCreateSnapshots =
    "CREATE TABLE IF NOT EXISTS accountant_snapshots (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "timestamp_utc TEXT NOT NULL, total_equity_usdt REAL NOT NULL, cash_usdt REAL NOT NULL, "
    "managed_value_usdt REAL NOT NULL, managed_cost_usdt REAL NOT NULL, managed_unrealized_usdt "
    "REAL NOT NULL, unexplained_equity_gap_usdt REAL NOT NULL, starting_equity_usdt REAL NOT NULL, "
    "net_external_flow_usdt REAL NOT NULL, strategy_net_change_usdt REAL NOT NULL, "
    "strategy_return_pct REAL NOT NULL, integrity_score REAL NOT NULL, healthy_symbols INTEGER NOT "
    "NULL, audited_symbols INTEGER NOT NULL)";
// One row per audited symbol, tied to its snapshot by snapshot_id; the snapshot row has to exist
// first because its id is needed here.
constexpr const char* kCreateSymbolAudits =
    "CREATE TABLE IF NOT EXISTS accountant_symbol_audits (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "snapshot_id INTEGER NOT NULL, symbol TEXT NOT NULL, exchange_qty REAL NOT NULL, local_qty "
    "REAL NOT NULL, difference_qty REAL NOT NULL, status TEXT NOT NULL, FOREIGN KEY(snapshot_id) "
    "REFERENCES accountant_snapshots(id))";
// The primary key on `key` is what makes the INSERT OR REPLACE below overwrite a value instead of
// adding a second row.
constexpr const char* kCreateState =
    "CREATE TABLE IF NOT EXISTS accountant_state (key TEXT PRIMARY KEY, value TEXT NOT NULL)";
// order_id is the primary key, so an order can have one row at most.
constexpr const char* kCreateExecutions =
    "CREATE TABLE IF NOT EXISTS accountant_executions (order_id TEXT PRIMARY KEY, timestamp_utc "
    "TEXT NOT NULL, symbol TEXT NOT NULL, side TEXT NOT NULL, state TEXT NOT NULL, gross_qty REAL "
    "NOT NULL, net_qty REAL NOT NULL, avg_price REAL NOT NULL, gross_quote_usdt REAL NOT NULL, "
    "net_quote_usdt REAL NOT NULL, fee REAL NOT NULL, fee_ccy TEXT NOT NULL, fee_usdt_equivalent "
    "REAL NOT NULL, strategy_reason TEXT NOT NULL, verification_status TEXT NOT NULL)";

constexpr const char* kSelectState = "SELECT value FROM accountant_state WHERE key=?";
constexpr const char* kUpsertState =
    "INSERT OR REPLACE INTO accountant_state(key, value) VALUES(?, ?)";

}  // namespace

// Each creation takes effect as it runs, so a failure part-way keeps the
// tables created before it.
void init_accountant_db(const std::string& db_path) {
  SqliteDb db(db_path);
  db.exec(kCreateSnapshots);
  db.exec(kCreateSymbolAudits);
  db.exec(kCreateState);
  db.exec(kCreateExecutions);
}

std::optional<std::string> _get_accountant_state(const std::string& db_path,
                                                 const std::string& key) {
  SqliteDb db(db_path);
  // Declared after the connection and therefore destroyed before it, on the early return as well.
  Statement query = db.prepare(kSelectState);
  query.bind_all(key);
  // No row means the key was never stored, which callers can tell apart from a stored empty text.
  if (!query.step()) return std::nullopt;
  return query.column_text(0);
}

void _set_accountant_state(const std::string& db_path, const std::string& key,
                           const std::string& value) {
  // Goes through the list form with a single entry, so both ways of storing share one transaction
  // path.
  _set_accountant_states(db_path, {{key, value}});
}

void _set_accountant_states(const std::string& db_path,
                            const std::vector<std::pair<std::string, std::string>>& entries) {
  SqliteDb db(db_path);
  Transaction tx(db);
  Statement upsert = db.prepare(kUpsertState);
  // Entries are written in list order, so if a key occurs twice the later value stays.
  for (const auto& [key, value] : entries) {
    upsert.bind_all(key, value).run();
    // The one prepared statement serves all entries and must be reset before the next binding.
    upsert.reset();
  }
  // Leaving earlier through an exception skips this commit, and none of the entries is kept.
  tx.commit();
}

std::string _utc_now_iso() { return utc_now_iso(); }

}  // namespace zarner
