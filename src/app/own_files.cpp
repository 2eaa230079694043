// Paths are compared as the file system resolves them and, for files that
// exist, by the file itself, so a symbolic link, a hard link, "./", "..", an
// absolute spelling or a path from a linked folder to one of the bot's files
// is that file.
#include "app/own_files.h"

#include <optional>
#include <string>
#include <vector>

#include "accountant/accountant_settings.h"
#include "common/errors.h"
#include "common/parse_rules.h"
#include "common/settings.h"
#include "common/value_excerpt.h"
#include "app/run_lock.h"
#include "app/scan_cycle.h"

namespace zarner {
namespace {

namespace fs = std::filesystem;

struct OwnFile {
  const char* what;
  std::string path;
};

// The bot's files that the setting being checked must keep clear of: those
// no setting places and, for the trade ledger, the store's files too (of a
// store and a ledger on one path, the ledger's setting is the one named).
std::vector<OwnFile> other_files(bool with_the_stores) {
  const Settings& s = settings();
  const AccountantSettings& a = accountant_settings();
  std::vector<OwnFile> files = {
      {"the working folder's lock file", kFolderLockFile},
      {"the heartbeat file", kHeartbeatFile},
      {"the accountant's report", a.ACCOUNTANT_REPORT_JSON},
      {"the accountant's snapshot file", a.ACCOUNTANT_SNAPSHOTS_CSV},
  };
  if (with_the_stores) {
    files.push_back({"the store", s.DB_PATH});
    files.push_back({"the store's journal", s.DB_PATH + "-journal"});
    files.push_back({"the store's lock file", store_lock_path(s.DB_PATH).string()});
  }
  return files;
}

// A setting that names one file of the bot.
struct FileSetting {
  const char* key;
  const std::string& value;
  const char* file;     // "the store's file"
  const char* example;  // its default
  bool clear_of_the_store;
};

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// A name that can only be a folder ("logs/", ".", "..") or a folder that exists.
bool names_folder(const std::string& path) {
  const fs::path name = fs::path(path).filename();
  return name.empty() || name == "." || name == ".." || is_folder(path);
}

// As many links as the system follows in one path.
constexpr int kMostLinksFollowed = 40;

// weakly_canonical stops at a symbolic link to nothing (its target is still
// to be made), but writing through such a link makes its target: the path
// with its first missing part, when that is such a link, replaced by the
// link's target; nothing when that part is no link.
std::optional<fs::path> through_link_to_nothing(const fs::path& real) {
  fs::path part;
  for (auto it = real.begin(); it != real.end(); ++it) {
    part /= *it;
    std::error_code ec;
    if (fs::exists(part, ec)) continue;
    if (!fs::is_symlink(fs::symlink_status(part, ec))) return std::nullopt;
    fs::path target = fs::read_symlink(part, ec);
    if (ec) return std::nullopt;
    if (target.is_relative()) target = part.parent_path() / target;
    for (++it; it != real.end(); ++it) target /= *it;
    return target;
  }
  return std::nullopt;
}

bool same_file(const fs::path& a, const fs::path& b) {
  if (real_path(a) == real_path(b)) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec);  // a hard link: another name of the file
}

// True when a folder on the way to `path` is the file `own`.
bool runs_through(const fs::path& path, const fs::path& own) {
  const fs::path real = real_path(path);
  for (fs::path folder = real.parent_path(); folder != folder.parent_path(); folder = folder.parent_path()) {
    if (same_file(folder, own)) return true;
  }
  return false;
}

[[noreturn]] void refuse(const FileSetting& s, const std::string& why) {
  throw ConfigError(std::string(s.key) + why + "; it must name " + s.file + ", such as " + s.example);
}

[[noreturn]] void refuse_collision(const FileSetting& s, const char* relation, const OwnFile& own) {
  throw ConfigError(std::string(s.key) + "=" + value_excerpt(s.value) + " " + relation + " " + own.what + " " +
                    value_excerpt(own.path) + "; it must name a file of its own, such as " + s.example);
}

void refuse_no_file(const FileSetting& s) {
  if (s.value.empty()) refuse(s, " is empty");
  if (trim_unicode(s.value).empty()) refuse(s, " is blanks only");
  if (names_folder(s.value)) refuse(s, "=" + value_excerpt(s.value) + " names a folder");
}

void refuse_another_files_path(const FileSetting& s) {
  for (const OwnFile& own : other_files(s.clear_of_the_store)) {
    if (own.path.empty() || is_folder(own.path)) continue;
    if (same_file(s.value, own.path)) refuse_collision(s, "is", own);
    if (runs_through(s.value, own.path)) refuse_collision(s, "runs through", own);
  }
}

// "" and ":memory:" are stores SQLite keeps for one connection only: nothing
// booked would be there at the next step, and there is no file to lock.
void refuse_memory_store(const std::string& db_path) {
  if (db_path.empty() || db_path == ":memory:") {
    throw ConfigError("ZARN_DB_PATH must name the store's file, such as data/zarner.db; an empty path and :memory: "
                      "are forgotten after every step");
  }
}

}  // namespace

fs::path real_path(const fs::path& path) {
  std::error_code ec;
  fs::path current = fs::absolute(path, ec);
  if (ec) return path.lexically_normal();
  for (int link = 0; link < kMostLinksFollowed; ++link) {
    const fs::path real = fs::weakly_canonical(current, ec);
    if (ec) return current.lexically_normal();
    const std::optional<fs::path> followed = through_link_to_nothing(real);
    if (!followed) return real;
    current = *followed;
  }
  return current.lexically_normal();
}

void refuse_unusable_file_paths() {
  const Settings& s = settings();
  const FileSetting store{"ZARN_DB_PATH", s.DB_PATH, "the store's file", "data/zarner.db", false};
  const FileSetting ledger{"ZARN_TRADES_CSV", s.TRADES_CSV, "the trade ledger's file", "logs/zarner_trades.csv",
                           true};
  refuse_memory_store(s.DB_PATH);
  refuse_no_file(store);
  refuse_no_file(ledger);
  refuse_another_files_path(store);
  refuse_another_files_path(ledger);
}

void make_ledger_folder() {
  const fs::path folder = fs::path(settings().TRADES_CSV).parent_path();
  if (folder.empty()) return;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    throw ConfigError("cannot make the trade ledger's folder " + value_excerpt(folder.string()) +
                      " (ZARN_TRADES_CSV): " + ec.message());
  }
}

}  // namespace zarner
