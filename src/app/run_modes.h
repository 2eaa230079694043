// The run modes: endless (continuous) or toward a target of completed sales
// (limited), derived afresh from the store on every call, never remembered.
#pragma once

#include <cstdint>
#include <string>

namespace zarner {

inline constexpr const char* kRunContinuous = "CONTINUOUS";
inline constexpr const char* kRunZarning = "ZARNING";
inline constexpr const char* kRunHarvesting = "HARVESTING";
inline constexpr const char* kRunComplete = "COMPLETE";

// SELL rows (any letter case, any pair) of the trade table. A missing trade
// table, or one with neither an `action` nor a `side` column, counts 0; any
// other store failure throws StoreError, so an unreadable store never looks
// like a finished run.
std::int64_t completed_rents_count();

// Open lots summed over the configured pairs; store failures throw StoreError.
std::int64_t open_lot_count_all();

// CONTINUOUS, ZARNING, HARVESTING or COMPLETE (the constants above).
std::string run_mode_state();

// Whether the scan may consider opening a further lot.
bool new_buys_allowed();

}  // namespace zarner
