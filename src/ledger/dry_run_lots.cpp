// GLOB, not LIKE: LIKE ignores case and takes "_" for any character, which
// would make ":dry-run" or ":DRY_RUN" count as dry run.
#include "ledger/dry_run_lots.h"

#include <filesystem>

#include "common/sqlite_db.h"

namespace zarner {
namespace {

constexpr const char* kCountLedgerTables =
    "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN ('zarn_lots', 'zarn_trades')";
constexpr const char* kCountDryRunOpenLots =
    "SELECT COUNT(*) FROM zarn_lots AS lot WHERE lot.status='OPEN' AND EXISTS (SELECT 1 FROM zarn_trades AS "
    "trade WHERE trade.side='BUY' AND trade.symbol=lot.symbol AND trade.timestamp_utc=lot.created_at AND "
    "trade.price=lot.entry_price AND trade.reason GLOB '*:dry_run')";

std::int64_t count_of(SqliteDb& db, const char* sql) {
  Statement query = db.prepare(sql);
  query.step();
  return query.column_int64(0);
}

}  // namespace

std::int64_t count_dry_run_open_lots(const std::string& db_path) {
  std::error_code ec;
  if (!std::filesystem::exists(db_path, ec)) return 0;
  SqliteDb db(db_path);
  if (count_of(db, kCountLedgerTables) < 2) return 0;
  return count_of(db, kCountDryRunOpenLots);
}

}  // namespace zarner
