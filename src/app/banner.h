// The start banner: a framed block naming the bot and the settings that shape
// its trading, printed once after the start checks.
#pragma once

namespace zarner {

// Prints the eleven banner lines from the process-wide settings.
void print_header();

}  // namespace zarner
