// The whole program from its first step to its exit status: the start order
// (accountant settings, user folders, settings file, working folders, settings)
// and then main.
#pragma once

namespace zarner {

// Exit status of a command line that carries arguments.
inline constexpr int kUsageExitStatus = 2;

// Runs the program; `argc` is main's argument count. Returns the exit status.
// The program takes no arguments: any argument ends it at once with a usage
// line on standard error and kUsageExitStatus, before anything is created.
int run_program(int argc);

}  // namespace zarner
