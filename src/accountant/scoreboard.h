// The accountant's console scoreboard: the figures of one snapshot between
// rules of 120 "=", one line per pair whose audit did not match, and a note.
#pragma once

#include <string>
#include <vector>

#include "accountant/snapshot_report.h"

namespace zarner {

// The scoreboard's lines in order; the first is a line feed and the first rule.
std::vector<std::string> accountant_report_lines(const SnapshotReport& report);

// Writes those lines to standard output, each ended by a line feed.
void print_accountant_report(const SnapshotReport& report);

}  // namespace zarner
