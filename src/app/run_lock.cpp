// The lock file is never removed: a lock file left by a bot that ended or was
// killed holds no lock (the kernel frees it with the process), and removing it
// while a second start opens it could leave two bots locking two files.
#include "app/run_lock.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include "common/errors.h"
#include "common/settings.h"

namespace zarner {
namespace {

// The holder's process id as the lock file tells it; "" when it tells none
// (the holder has not written it yet, or the text is not a process id).
std::string holder_pid(const std::string& lock_path) {
  std::ifstream in(lock_path);
  std::string text;
  std::getline(in, text);
  if (text.empty() || text.size() > 20) return "";
  for (const char c : text) {
    if (c < '0' || c > '9') return "";
  }
  return text;
}

std::string working_folder_text() {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::string(".") : cwd.string();
}

[[noreturn]] void refuse_second_bot(const std::string& db_path, const std::string& lock_path) {
  const std::string pid = holder_pid(lock_path);
  throw StartError("Another Zarner bot" + (pid.empty() ? std::string() : " (pid " + pid + ")") +
                   " is already running in " + working_folder_text() + " on the store " + db_path +
                   "; one working folder serves one bot: stop that bot, or start this one from a working "
                   "folder of its own.");
}

}  // namespace

std::string run_lock_path(const std::string& db_path) { return db_path + ".lock"; }

FileLock hold_run_lock() {
  const std::string& db_path = settings().DB_PATH;
  const std::string lock_path = run_lock_path(db_path);
  std::optional<FileLock> lock = FileLock::try_lock(lock_path);
  if (!lock) refuse_second_bot(db_path, lock_path);
  lock->write_text(process_id_text() + "\n");
  return std::move(*lock);
}

}  // namespace zarner
