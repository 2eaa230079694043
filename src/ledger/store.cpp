// The ledger's tables and its key/value state. Values enter the statements
// only as bound parameters; fixed texts stand as literals.
#include "ledger/store.h"

#include "common/settings.h"

namespace zarner {
namespace {

// Defines the three tables and the state statements, and offers each state operation in two forms.
// The form that takes a connection runs inside whatever transaction its caller holds; the form
// without one opens its own connection and delegates to the first. State operations create no
// table, so init_db has to run on a database file before them.
constexpr const char* kCreateLots =
    "CREATE TABLE IF NOT EXISTS zarn_lots (id INTEGER PRIMARY KEY AUTOINCREMENT, symbol TEXT NOT "
    "NULL, entry_price REAL NOT NULL, qty REAL NOT NULL, cost_usdt REAL NOT NULL, status TEXT NOT "
    "NULL DEFAULT 'OPEN', created_at TEXT NOT NULL)";
constexpr const char* kCreateTrades =
    "CREATE TABLE IF NOT EXISTS zarn_trades (id INTEGER PRIMARY KEY AUTOINCREMENT, symbol TEXT NOT "
    "NULL, side TEXT NOT NULL, price REAL NOT NULL, qty REAL NOT NULL, usdt_value REAL NOT NULL, "
    "reason TEXT NOT NULL, timestamp_utc TEXT NOT NULL)";
constexpr const char* kCreateState =
    "CREATE TABLE IF NOT EXISTS zarn_state (key TEXT PRIMARY KEY, value TEXT NOT NULL)";

constexpr const char* kSelectState = "SELECT value FROM zarn_state WHERE key=?";
// The key is the primary key, so a second write replaces the row instead of adding another.
constexpr const char* kUpsertState = "INSERT OR REPLACE INTO zarn_state(key, value) VALUES(?, ?)";
constexpr const char* kDeleteState = "DELETE FROM zarn_state WHERE key=?";

}  // namespace

SqliteDb open_store() { return SqliteDb(settings().DB_PATH); }

void init_db() {
  SqliteDb db = open_store();
  // One transaction covers all three tables. IF NOT EXISTS makes a repeated start harmless, but it
  // also leaves an existing table's columns as they are when the texts above change.
  Transaction tx(db);
  db.exec(kCreateLots);
  db.exec(kCreateTrades);
  db.exec(kCreateState);
  tx.commit();
}

std::optional<std::string> get_state(SqliteDb& db, const std::string& key) {
  Statement query = db.prepare(kSelectState);
  query.bind_all(key);
  if (!query.step()) return std::nullopt;
  return query.column_text(0);
}

void set_state(SqliteDb& db, const std::string& key, const std::string& value) {
  db.run(kUpsertState, key, value);
}

void delete_state(SqliteDb& db, const std::string& key) { db.run(kDeleteState, key); }

std::optional<std::string> get_state(const std::string& key,
                                     const std::optional<std::string>& fallback) {
  std::optional<std::string> value;
  {
    // The inner block closes the connection before the fallback is considered.
    SqliteDb db = open_store();
    value = get_state(db, key);
  }
  // This tests presence, not content, so a stored empty text wins over the fallback.
  return value ? value : fallback;
}

void set_state(const std::string& key, const std::string& value) {
  SqliteDb db = open_store();
  Transaction tx(db);
  set_state(db, key, value);
  tx.commit();
}

void delete_state(const std::string& key) {
  SqliteDb db = open_store();
  Transaction tx(db);
  delete_state(db, key);
  tx.commit();
}

std::string pair_key(const std::string& symbol, const std::string& name) {
  // Stored rows are found again only by this exact form; changing it would orphan existing state.
  return symbol + ":" + name;
}

}  // namespace zarner
