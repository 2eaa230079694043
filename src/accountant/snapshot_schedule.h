// When the accountant takes a snapshot: with its switch on, at the first call
// of the process, and then once ACCOUNTANT_SNAPSHOT_SECONDS of the monotonic
// clock have passed since the start of the last successful snapshot.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "accountant/snapshot_report.h"
#include "common/summary_row.h"

namespace zarner {

class OKXClient;

// Takes, stores and prints a snapshot when one is due (always with `force`,
// unless the switch is off) and returns its report; otherwise nothing. A
// failed snapshot leaves the time of the last one unchanged, so the next call
// tries again; every failure goes to the caller.
std::optional<SnapshotReport> maybe_snapshot(OKXClient& client, const std::string& db_path,
                                             const std::vector<std::string>& zarn_coins,
                                             const std::vector<SummaryRow>& managed_rows, bool force = false);

// Replaces the schedule's monotonic clock (nullptr restores monotonic_seconds). For tests.
void set_snapshot_clock_for_testing(std::function<double()> clock);

}  // namespace zarner
