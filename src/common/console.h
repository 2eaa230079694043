// Console output: whole lines to standard output, flushed per line so a pipe
// or a log file sees each line when it happens.
#pragma once

#include <string_view>

namespace zarner {

// Writes text and a line end to standard output and flushes.
void console_line(std::string_view text);

// Writes text and a line end to standard error and flushes.
void error_line(std::string_view text);

}  // namespace zarner
