// The accountant's JSON report: the latest snapshot's whole report, as ASCII
// text with keys in code-point order, two-blank indents and CR LF line ends,
// replacing the previous report in one rename.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "accountant/snapshot_report.h"

namespace zarner {

// The report as a JSON value: whole figures as integers, decimals as floats.
nlohmann::json report_to_json(const SnapshotReport& report);

// A JSON value in the report's text form: object keys in ascending code-point
// order, each member and element on its own line indented by two blanks per
// level, empty arrays and objects as [] and {}, CR LF between lines and none
// after the last; texts escaped to ASCII (\uXXXX, surrogate pairs above
// U+FFFF, U+FFFD for a byte that is not UTF-8); NaN, Infinity, -Infinity.
std::string json_text(const nlohmann::json& value);

// Writes the report to ACCOUNTANT_REPORT_JSON through replace_file: a private
// temporary file of a unique name in the same folder, flushed and renamed over
// the old report, so no reader sees a half-written one. The folder is not
// created; a failure throws FileError naming the path.
void write_report_json(const SnapshotReport& report);

}  // namespace zarner
