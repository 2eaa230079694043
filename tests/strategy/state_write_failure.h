// A write failure injected into the ledger's state table for one key: SQLite
// triggers that abort every write and delete of that key, as a full disk or a
// damaged file would fail part-way through an update of several keys.
#pragma once

#include <string>

#include "common/sqlite_db.h"

namespace zarner::test {

// From now on every write and delete of `key` in the file's zarn_state fails
// with the error "injected write failure". `key` is a test constant.
inline void fail_state_writes_of(const std::string& db_path, const std::string& key) {
  const std::string raise = "' BEGIN SELECT RAISE(ABORT, 'injected write failure'); END;";
  SqliteDb(db_path).exec("CREATE TRIGGER fail_insert BEFORE INSERT ON zarn_state WHEN NEW.key = '" + key + raise +
                         "CREATE TRIGGER fail_delete BEFORE DELETE ON zarn_state WHEN OLD.key = '" + key + raise);
}

}  // namespace zarner::test
