// The few things the bot asks of the operating system: environment variables,
// the home folder, the path of the running executable, raw writes to the
// standard streams, files and folders kept private to their owner, and an
// exclusive lock on a file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zarner {

// The variable's text when present (possibly empty), else nothing.
std::optional<std::string> get_env(const std::string& key);

// Sets the variable, replacing an existing value.
void set_env(const std::string& key, const std::string& value);

// The user's home folder, or nothing when the platform cannot name one.
std::optional<std::filesystem::path> home_dir();

// The platform's text line end ("\n" here; "\r\n" on Windows).
const char* platform_line_end();

// The absolute, link-resolved path of the running executable, when it can be found.
std::optional<std::filesystem::path> executable_path();

// The console's two streams.
enum class StdStream { output, error };

// One unbuffered write of up to `size` bytes to the stream: the number of bytes
// written, or -1 with errno set (EINTR when a signal came first).
long write_std_stream(StdStream stream, const char* data, std::size_t size);

// Makes every file and folder the process creates from now on readable and
// writable by its owner only (umask 077). Files and folders that exist are
// left as they are.
void make_created_files_private();

// True when the file at `path` (a link followed) can be read by its group or
// by others; false when it cannot, or when its mode cannot be had.
bool readable_by_group_or_others(const std::filesystem::path& path);

// Creates a new file at `path`, readable and writable by its owner only, writes
// `bytes` into it and flushes them to the disk. The creation is exclusive: it
// fails with EEXIST when anything stands at `path`, a link included, so it never
// writes through a link. Returns 0, or the errno of the failure; a file it
// created is removed again when a later step fails.
int write_new_private_file(const std::filesystem::path& path, std::string_view bytes);

// Ends the process at once with SIGKILL: no handler, no flush, no clean-up.
[[noreturn]] void kill_process_now();

// This process's id as decimal text.
std::string process_id_text();

// An exclusive advisory lock (flock) on a file, held by an open descriptor of
// it until the object is destroyed or the process ends; the kernel frees it on
// any exit, SIGKILL included, so a file left behind by a killed process never
// holds a lock. The file itself stays in place. The lock belongs to the file,
// not to its name: every path that leads to the file meets it.
class FileLock {
 public:
  // The bot's own lock file at `path`: opened without following a link
  // (created when missing, owner only) and locked without waiting; nothing
  // when another open file holds the lock, also one of this process. A
  // symbolic link there, a hard link (a file with another name too) or
  // anything but a plain file is a FileError, and nothing is written to it;
  // so is a file that cannot be opened or locked.
  static std::optional<FileLock> try_lock(const std::filesystem::path& path);

  // The file that `path` leads to, links followed (created empty when
  // missing and `create_missing`), locked without waiting through a
  // descriptor that is only ever used for the lock; nothing when another open
  // file holds it. A file that cannot be opened or locked is a FileError
  // naming it as `what` ("the store"). Such a descriptor closes only when the
  // object is destroyed, so for a database file the object has to outlive
  // every connection of this process: closing any descriptor of a file drops
  // the process's POSIX locks on it, which are SQLite's.
  static std::optional<FileLock> try_lock_target(const std::filesystem::path& path, bool create_missing,
                                                 const std::string& what);

  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  FileLock& operator=(FileLock&&) = delete;

  // Replaces the file's contents with `text` (such as the holder's process id).
  void write_text(const std::string& text);

 private:
  FileLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
};

// The text of the lock file at `path` (its first 4 KiB, read without following
// a link) while another open file holds its lock; nothing when none holds it,
// since what a file no one holds says is left over, and nothing when it is
// missing, a link, no plain file or unreadable.
std::optional<std::string> held_lock_text(const std::filesystem::path& path);

}  // namespace zarner
