// Runs before anything that creates tables, settles orders or asks the
// exchange, so a refused start leaves the store byte for byte as it was.
#include "app/live_store_check.h"

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/errors.h"
#include "common/settings.h"
#include "ledger/dry_run_lots.h"

namespace zarner {
namespace {

// What to move away: the store's folder ("data/"), or the file itself when it
// has no folder of its own in the path.
std::string what_to_move(const std::string& db_path) {
  const std::filesystem::path folder = std::filesystem::path(db_path).parent_path();
  return folder.empty() ? db_path : folder.string() + "/";
}

}  // namespace

void refuse_dry_run_lots_in_live() {
  const Settings& s = settings();
  if (s.ZARN_DRY_RUN) return;
  const std::int64_t lots = count_dry_run_open_lots(s.DB_PATH);
  if (lots == 0) return;
  throw StartError("Live start refused: the store " + s.DB_PATH + " holds " + std::to_string(lots) + " open " +
                   (lots == 1 ? "lot" : "lots") +
                   " booked in dry run, whose coins were never bought; start live from a working folder of its "
                   "own, or move " +
                   what_to_move(s.DB_PATH) + " away.");
}

}  // namespace zarner
