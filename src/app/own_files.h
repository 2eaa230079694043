// The files the bot keeps and the two settings that place them: the store
// (ZARN_DB_PATH) and the trade ledger (ZARN_TRADES_CSV) must each name a file
// of their own, neither a folder nor another of the bot's files nor a path
// through one, before anything is locked or made.
#pragma once

#include <filesystem>

namespace zarner {

// The path absolute, with "." and ".." and the links of its existing part
// resolved, so that two spellings of one file compare equal.
std::filesystem::path real_path(const std::filesystem::path& path);

// Ends the start with one line (ConfigError) when ZARN_DB_PATH or
// ZARN_TRADES_CSV is empty or blanks only, names a folder, or is or runs
// through another of the bot's files: the working folder's lock file, the
// heartbeat, the accountant's report and snapshot file and, for the trade
// ledger, the store, its journal and its lock file. ":memory:" is no store
// file either.
void refuse_unusable_file_paths();

// Makes the folder of ZARN_TRADES_CSV with every missing folder above it
// (the owner's only; one that exists is left as it is), so that no booked
// trade loses its ledger line to a missing folder; a ConfigError naming it
// when it cannot be made.
void make_ledger_folder();

}  // namespace zarner
