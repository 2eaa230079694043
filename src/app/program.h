// The whole program from its first step to its exit status: the start order
// (accountant settings, user folders, settings file, working folders, settings)
// and then main.
#pragma once

namespace zarner {

// Runs the program; returns the exit status.
int run_program();

}  // namespace zarner
