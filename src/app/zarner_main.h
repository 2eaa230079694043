// The bot's main: configuration lines, validation, store and client set-up,
// start banner, reconciliation and the main loop with its run modes.
#pragma once

namespace zarner {

// Returns 0 after "[RUN COMPLETE]" or the user's interrupt in the main loop;
// a failure of the start-up steps throws.
int zarner_main();

}  // namespace zarner
