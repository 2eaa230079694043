// Run modes from the store: the completed sales count toward the target of a
// limited run, the open lots decide between harvesting and the end of the run.
#include "app/run_modes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/settings.h"
#include "ledger/inventory.h"
#include "ledger/store.h"

namespace zarner {
namespace {

bool limited_mode() { return settings().ZARNING_MODE == "limited"; }

std::vector<std::string> trade_columns(SqliteDb& db) {
  std::vector<std::string> names;
  Statement q = db.prepare("PRAGMA table_info(zarn_trades)");
  while (q.step()) names.push_back(q.column_text(1));
  return names;
}

bool has_column(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::int64_t completed_rents_count() {
  SqliteDb db = open_store();
  const std::vector<std::string> names = trade_columns(db);
  const char* sql = nullptr;
  if (has_column(names, "action")) {
    sql = "SELECT COUNT(*) FROM zarn_trades WHERE UPPER(action)='SELL'";
  } else if (has_column(names, "side")) {
    sql = "SELECT COUNT(*) FROM zarn_trades WHERE UPPER(side)='SELL'";
  } else {
    return 0;  // no trade table (or no side column): nothing was ever sold
  }
  Statement count = db.prepare(sql);
  if (!count.step() || count.is_null(0)) return 0;
  return std::max<std::int64_t>(count.column_int64(0), 0);
}

std::int64_t open_lot_count_all() {
  std::int64_t total = 0;
  for (const std::string& symbol : settings().ZARN_COINS) total += open_inventory(symbol).layers;
  return total;
}

std::string run_mode_state() {
  if (!limited_mode()) return kRunContinuous;
  if (completed_rents_count() < settings().ZARN_RUN_TARGET) return kRunZarning;
  if (open_lot_count_all() > 0) return kRunHarvesting;
  return kRunComplete;
}

bool new_buys_allowed() {
  if (!limited_mode()) return true;
  return completed_rents_count() < settings().ZARN_RUN_TARGET;
}

}  // namespace zarner
