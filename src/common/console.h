// Console output: whole lines to standard output, written through at once so a
// pipe or a log file sees each line when it happens. A line that cannot be
// written is an error; the report of an error on standard error never is.
#pragma once

#include <string_view>

namespace zarner {

// Writes text and a line end to standard output. Throws ConsoleError when the
// line cannot be written whole (a closed pipe, a full disk), and Interrupted
// when a stop is requested while the write is held up.
void console_line(std::string_view text);

// Writes text and a line end to standard error, for reports of failures. Never
// throws: a line that cannot be written is dropped.
void error_line(std::string_view text) noexcept;

}  // namespace zarner
