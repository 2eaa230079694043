// One exchange-backed snapshot of the whole account: equity, free USDT, the
// managed inventory, each pair audited against the exchange and the change
// since the baseline; stored as rows, the JSON report and a CSV row.
#pragma once

#include <string>
#include <vector>

#include "accountant/snapshot_report.h"
#include "common/summary_row.h"

namespace zarner {

class OKXClient;

// Takes one snapshot. When it returns, the snapshot and audit rows are
// committed together (or neither is), the JSON report holds this report and
// the snapshot CSV has gained its row. Every failure goes to the caller.
SnapshotReport take_snapshot(OKXClient& client, const std::string& db_path, const std::vector<std::string>& zarn_coins,
                             const std::vector<SummaryRow>& managed_rows);

// The baseline equity: ACCOUNTANT_STARTING_EQUITY when above 0; else the
// stored baseline when it reads as a finite number above 0; else
// `current_equity`, which is then stored with its time in one transaction.
double _resolve_starting_equity(const std::string& db_path, double current_equity);

}  // namespace zarner
