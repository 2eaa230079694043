// The lock files are never removed: a lock file left by a bot that ended or
// was killed holds no lock (the kernel frees it with the process), and
// removing it while a second start opens it could leave two bots locking two
// files. What a left-over file says is never shown: only a held file names
// its holder.
#include "app/run_lock.h"

#include <optional>

#include "common/errors.h"
#include "common/settings.h"
#include "app/own_files.h"

namespace zarner {
namespace {

constexpr std::size_t kLongestProcessId = 20;
constexpr const char* kOneBotPerFolder =
    "; one working folder serves one bot: stop that bot, or start this one from a working folder of its own.";

// What a held lock file says of its holder: "<pid>\n<working folder>\n".
// Either part is "" when the file does not tell it (the holder has not
// written it yet, or wrote only its pid).
struct Holder {
  std::string pid;
  std::string folder;
};

bool is_process_id(const std::string& text) {
  if (text.empty() || text.size() > kLongestProcessId) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A folder shown in a one-line refusal holds no control character.
bool is_one_line(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

Holder holder_of(const std::filesystem::path& lock_path) {
  const std::optional<std::string> text = held_lock_text(lock_path);
  if (!text) return {};
  const std::size_t pid_end = text->find('\n');
  if (pid_end == std::string::npos || !is_process_id(text->substr(0, pid_end))) return {};
  Holder holder{text->substr(0, pid_end), ""};
  const std::size_t folder_end = text->find('\n', pid_end + 1);
  if (folder_end == std::string::npos) return holder;
  const std::string folder = text->substr(pid_end + 1, folder_end - pid_end - 1);
  if (is_one_line(folder)) holder.folder = folder;
  return holder;
}

std::string working_folder_text() {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::string(".") : cwd.string();
}

std::string pid_text(const Holder& holder) { return holder.pid.empty() ? "" : " (pid " + holder.pid + ")"; }

[[noreturn]] void refuse_second_bot_on_store(const std::string& db_path) {
  const Holder holder = holder_of(store_lock_path(db_path));
  throw StartError("Another Zarner bot" + pid_text(holder) + " is already running" +
                   (holder.folder.empty() ? "" : " in " + holder.folder) + " on the store " + db_path +
                   kOneBotPerFolder);
}

std::filesystem::path folder_lock_path() { return std::filesystem::path(working_folder_text()) / kFolderLockFile; }

// The folder is this one: when its holder's text does not name it, it is
// named as this start sees it.
[[noreturn]] void refuse_second_bot_in_folder() {
  const Holder holder = holder_of(folder_lock_path());
  throw StartError("Another Zarner bot" + pid_text(holder) + " is already running in the working folder " +
                   (holder.folder.empty() ? working_folder_text() : holder.folder) + kOneBotPerFolder);
}

FileLock lock_store(const std::string& db_path, bool create_missing) {
  std::optional<FileLock> store = FileLock::try_lock_target(db_path, create_missing, "the store");
  if (!store) refuse_second_bot_on_store(db_path);
  return std::move(*store);
}

FileLock lock_folder() {
  std::optional<FileLock> lock = FileLock::try_lock(folder_lock_path());
  if (!lock) refuse_second_bot_in_folder();
  return std::move(*lock);
}

// Nothing when the store's lock file is the folder's (a store named "zarner"
// in the working folder): that one is held already.
std::optional<FileLock> lock_store_lock_file(const std::string& db_path) {
  const std::filesystem::path path = store_lock_path(db_path);
  if (path == real_path(folder_lock_path())) return std::nullopt;
  std::optional<FileLock> lock = FileLock::try_lock(path);
  if (!lock) refuse_second_bot_on_store(db_path);
  return lock;
}

}  // namespace

std::filesystem::path store_lock_path(const std::string& db_path) {
  std::filesystem::path lock = real_path(db_path);
  lock += ".lock";
  return lock;
}

RunLock hold_run_lock() {
  const std::string& db_path = settings().DB_PATH;
  // An existing store is locked first, so that a second start on a running
  // bot's store is refused as such also from that bot's own folder; a store
  // still to be made is made by make_store, once both lock files are held,
  // so that a refused start creates no store.
  std::error_code ec;
  std::optional<FileLock> store;
  if (std::filesystem::exists(db_path, ec)) store.emplace(lock_store(db_path, false));
  FileLock folder_lock_file = lock_folder();
  std::optional<FileLock> store_lock_file = lock_store_lock_file(db_path);
  const std::string holder = process_id_text() + "\n" + working_folder_text() + "\n";
  folder_lock_file.write_text(holder);
  if (store_lock_file) store_lock_file->write_text(holder);
  return RunLock(db_path, std::move(store), std::move(store_lock_file), std::move(folder_lock_file));
}

void RunLock::make_store() {
  if (!store_) store_.emplace(lock_store(db_path_, true));
}

}  // namespace zarner
