// One bot per store and per working folder: for its whole run the bot holds an
// exclusive lock on its store file itself, on the store's lock file beside it
// and on the working folder's lock file, so a second bot on the same store,
// however its path names it, or in the same folder refuses to start before it
// sends a request or writes anything.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "common/platform.h"

namespace zarner {

// The working folder's lock file, relative to the working folder.
inline constexpr const char* kFolderLockFile = "zarner.lock";

// The store's lock file: the store's real path (absolute, with links and
// ".." resolved as far as the path exists) with ".lock" added.
std::filesystem::path store_lock_path(const std::string& db_path);

// The locks of one run, freed when the object goes (or the process ends).
// It must outlive every store connection of the process: it holds a
// descriptor of the store file (see FileLock::try_lock_target).
class RunLock {
 public:
  RunLock(std::string db_path, std::optional<FileLock> store, std::optional<FileLock> store_lock_file,
          FileLock folder_lock_file)
      : db_path_(std::move(db_path)),
        store_(std::move(store)),
        store_lock_file_(std::move(store_lock_file)),
        folder_lock_file_(std::move(folder_lock_file)) {}

  // Locks the store, made empty when it is still missing; to be called
  // before anything opens the store. A StartError as hold_run_lock's when
  // another process holds it.
  void make_store();

 private:
  std::string db_path_;
  std::optional<FileLock> store_;            // nothing until make_store when the store was missing
  std::optional<FileLock> store_lock_file_;  // nothing when it is the folder's lock file
  FileLock folder_lock_file_;
};

// Locks the store of settings().DB_PATH when it exists, its lock file and
// the working folder's lock file without waiting, and writes this process's
// id and working folder into both lock files; a missing store is left to
// RunLock::make_store, so that a start refused before it makes no store.
// When another process holds the store, a StartError names the store and the
// pid and working folder that the holder wrote into the store's lock file;
// when another holds the working folder, one names the folder. A lock file
// that is a link is a FileError that leaves it as it is. The store's path
// must have passed refuse_unusable_file_paths (app/own_files.h).
RunLock hold_run_lock();

}  // namespace zarner
