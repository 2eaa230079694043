// The accountant's four tables in the bot's database file, its key/value
// state and its time text. Each operation opens its own connection to
// `db_path` and closes it on every path.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zarner {

// Creates accountant_snapshots, accountant_symbol_audits, accountant_state and
// accountant_executions where missing; rows already stored stay.
void init_accountant_db(const std::string& db_path);

// The stored value of `key` (also an empty one), or nothing without a row.
std::optional<std::string> _get_accountant_state(const std::string& db_path, const std::string& key);
// Stores `value` under `key`, replacing an earlier value.
void _set_accountant_state(const std::string& db_path, const std::string& key,
                           const std::string& value);
// Stores several (key, value) entries in one transaction: all or none.
void _set_accountant_states(const std::string& db_path,
                            const std::vector<std::pair<std::string, std::string>>& entries);

// The current UTC time as ISO time text.
std::string _utc_now_iso();

}  // namespace zarner
