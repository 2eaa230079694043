// Writing CSV files the bot appends to (the trade ledger, the accountant's
// snapshot CSV): comma separators, minimal double-quote quoting, CR LF row
// ends, and an append that never leaves a half row or a missing header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zarner {

// A field with minimal quoting: quoted only when it holds a comma, a double
// quote, CR or LF; inner quotes doubled.
std::string csv_field(std::string_view text);

// The fields quoted as needed, joined by commas, ended by CR LF.
std::string csv_row(const std::vector<std::string>& fields);

// Appends `row` (a whole CR LF-ended row) to the file at `path`, in one write:
// preceded by `header` when the file is missing or empty, and by CR LF when
// its last byte is not a line feed (a row cut off by a crash is ended first,
// so no later row is merged into it). The folder is not created. Throws
// FileError naming `what` and the path when the file cannot be opened,
// read or written.
void append_csv_row(const std::string& path, const std::string& header, const std::string& row,
                    const std::string& what);

}  // namespace zarner
