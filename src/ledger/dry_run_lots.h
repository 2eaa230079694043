// Open lots that were booked in dry run: their coins were never bought, so a
// live run must not sell them. A lot is told by its BUY trade row (same pair,
// same time text as the lot's created_at, same price), whose reason ends in
// ":dry_run"; a lot whose BUY row cannot be found counts as no dry-run lot.
#pragma once

#include <cstdint>
#include <string>

namespace zarner {

// The number of open lots of any pair at `db_path` that were booked in dry
// run. Only reads: a missing file, or a store without the lot or trade
// table, holds none and is neither created nor changed.
std::int64_t count_dry_run_open_lots(const std::string& db_path);

}  // namespace zarner
