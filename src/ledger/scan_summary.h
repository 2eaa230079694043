// The scan summary: a framed block after every scan with the inventory totals
// the scan left behind and the trade ledger's figures.
#pragma once

#include <vector>

#include "common/summary_row.h"

namespace zarner {

// Prints the seven summary lines (the first empty) for the scan's rows.
void print_zarn_summary(const std::vector<SummaryRow>& rows);

}  // namespace zarner
