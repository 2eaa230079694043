// The user's stop request: Ctrl-C (SIGINT) or a service manager's SIGTERM. The
// signal handler only sets a flag and wakes any sleep; the stop then travels as
// Interrupted, which is not derived from std::exception so that the catch-all
// guards of the scan never swallow it.
#pragma once

namespace zarner {

struct Interrupted {};

// Installs the handler for SIGINT and SIGTERM and ignores SIGPIPE, so that a
// write to a closed pipe fails as an error instead of ending the process.
// Safe to call more than once.
void install_interrupt_handler();

// True once the user has asked the bot to stop.
bool interrupt_requested();

// Throws Interrupted when the user has asked the bot to stop.
void throw_if_interrupted();

// Sleeps for the given seconds (<= 0 returns at once after the interrupt check);
// throws Interrupted as soon as a stop is requested, also mid-sleep.
void interruptible_sleep(double seconds);

// As interruptible_sleep, but a negative length fails at once with ConfigError
// "sleep length must be non-negative" (the text the main loop's sleep uses).
void checked_sleep(double seconds);

// For tests: raise or clear the flag as the handler would.
void request_interrupt_for_testing();
void clear_interrupt_for_testing();

}  // namespace zarner
