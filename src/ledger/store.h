// The bot's store: the SQLite tables of lots, trades and key/value state, and
// the state operations. Every operation opens its own connection to DB_PATH
// and closes it before it returns.
#pragma once

#include <optional>
#include <string>

#include "common/clock.h"
#include "common/sqlite_db.h"

namespace zarner {

// Opens a connection to the file of settings().DB_PATH.
SqliteDb open_store();

// Creates the tables zarn_lots, zarn_trades and zarn_state where missing.
void init_db();

// The stored text of `key` (also an empty one); `fallback` when it has no row.
std::optional<std::string> get_state(const std::string& key,
                                     const std::optional<std::string>& fallback = std::nullopt);
// Stores `value` under `key`, replacing an earlier value.
void set_state(const std::string& key, const std::string& value);
// Removes `key`; a key without a row is no error.
void delete_state(const std::string& key);

// The same state statements on a connection the caller holds, so that an
// operation can write its rows and its state keys in one transaction:
//   SqliteDb db = open_store();
//   Transaction tx(db, Transaction::Kind::immediate);
//   ... db.run(<its own lot and trade statements>) ...
//   delete_state(db, symbol + ":last_buy_price");
//   tx.commit();
std::optional<std::string> get_state(SqliteDb& db, const std::string& key);
void set_state(SqliteDb& db, const std::string& key, const std::string& value);
void delete_state(SqliteDb& db, const std::string& key);

// The per-pair state key: symbol, ":" and the name (BTC-USDT:last_buy_ts).
std::string pair_key(const std::string& symbol, const std::string& name);

}  // namespace zarner
