// The snapshot CSV: one row of the report's 14 figures per snapshot, under a
// header, so the file keeps the history that the JSON report replaces.
#pragma once

#include <string>
#include <vector>

#include "accountant/snapshot_report.h"

namespace zarner {

// The 14 column names in their order (also the header).
const std::vector<std::string>& snapshot_csv_columns();

// The report's row: the time text, then the figures in the number forms of
// the report files (0 against 0.0, nan, inf), ended by CR LF.
std::string snapshot_csv_row(const SnapshotReport& report);

// Appends the report's row to ACCOUNTANT_SNAPSHOTS_CSV in one write, with the
// header when the file is missing or empty, after ending a cut-off last row.
// The folder is not created; a failure throws FileError.
void _append_snapshot_csv(const SnapshotReport& report);

}  // namespace zarner
