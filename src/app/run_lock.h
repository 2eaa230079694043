// One bot per working folder: the bot holds an exclusive lock on a file beside
// its store for its whole run, so a second bot on the same store refuses to
// start before it sends a request or writes anything.
#pragma once

#include <string>

#include "common/platform.h"

namespace zarner {

// The lock file of the store at `db_path`: its path with ".lock" added.
std::string run_lock_path(const std::string& db_path);

// Locks the file beside settings().DB_PATH without waiting and writes this
// process's id into it. When another process holds it, a StartError names the
// working folder, the store and, when the file tells it, the other process.
FileLock hold_run_lock();

}  // namespace zarner
