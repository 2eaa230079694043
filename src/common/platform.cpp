// POSIX implementation (Linux): getenv/setenv, HOME or the password database,
// /proc/self/exe, write(2) on file descriptors 1 and 2, umask(2), stat(2),
// open(2) with O_EXCL and O_NOFOLLOW for new private files and lock files, and
// flock(2).
#include "common/platform.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "common/errors.h"

namespace zarner {

std::optional<std::string> get_env(const std::string& key) {
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  // Copied at once, because a later setenv may invalidate getenv's pointer.
  return std::string(value);
}

void set_env(const std::string& key, const std::string& value) {
  // The 1 allows overwriting; setenv refuses an empty key or one containing '='.
  if (::setenv(key.c_str(), value.c_str(), 1) != 0) {
    throw ConfigError("cannot set environment variable " + key);
  }
}

std::optional<std::filesystem::path> home_dir() {
  // An empty HOME counts as unset, so the password entry of the real user id is tried next.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::filesystem::path(home);
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0') {
    return std::filesystem::path(pw->pw_dir);
  }
  return std::nullopt;
}

const char* platform_line_end() { return "\n"; }

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  // The error_code form turns a failure, such as an unmounted /proc, into an empty result instead
  // of an exception.
  auto path = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

long write_std_stream(StdStream stream, const char* data, std::size_t size) {
  const int fd = stream == StdStream::output ? STDOUT_FILENO : STDERR_FILENO;
  return static_cast<long>(::write(fd, data, size));
}

void make_created_files_private() { ::umask(077); }

bool readable_by_group_or_others(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

namespace {

// Writes all bytes, going on after a partial write or a signal.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

int write_new_private_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return errno;
  int err = write_all(fd, bytes);
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) ::unlink(path.c_str());
  return err;
}

void kill_process_now() {
  ::kill(::getpid(), SIGKILL);
  // The function is declared noreturn, so it must not run off its end should kill come back before
  // the signal takes effect.
  for (;;) ::pause();
}

std::string process_id_text() { return std::to_string(::getpid()); }

namespace {

constexpr std::size_t kLongestLockText = 4096;

[[noreturn]] void fail_lock_file(const char* what, const std::filesystem::path& path, int error) {
  throw FileError(std::string("cannot ") + what + " the lock file " + path.string() + ": " + std::strerror(error));
}

// A lock file that is not the bot's own plain file: writing to it would write
// through to another file, so nothing is.
[[noreturn]] void fail_foreign_lock_file(const std::filesystem::path& path, const char* kind) {
  throw FileError("the lock file " + path.string() + " is " + kind +
                  ", not a plain file of the bot's own; it was left as it is: remove it, then start again");
}

// What stands at a lock file's path when it opened but is no plain file, as
// a refusal names it (a folder or a socket does not open at all).
const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "a special file";
}

bool is_symbolic_link(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// flock without waiting: 0, or the errno of the failure (EWOULDBLOCK when
// another open file holds the lock).
int lock_now(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

}  // namespace

// flock, not fcntl: an fcntl lock would be dropped when any other descriptor
// of the file in this process is closed, and it would meet SQLite's own fcntl
// locks on a database file. O_CLOEXEC keeps the descriptors out of children.
std::optional<FileLock> FileLock::try_lock(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP && is_symbolic_link(path)) fail_foreign_lock_file(path, "a symbolic link");
    fail_lock_file("open", path, error);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    fail_lock_file("open", path, error);
  }
  if (!S_ISREG(st.st_mode) || st.st_nlink > 1) {
    ::close(fd);
    fail_foreign_lock_file(path,
                           S_ISREG(st.st_mode) ? "a hard link (a second name of another file)" : kind_of(st.st_mode));
  }
  const int error = lock_now(fd, LOCK_EX);
  if (error == 0) return FileLock(fd, path);
  ::close(fd);
  if (error == EWOULDBLOCK) return std::nullopt;
  fail_lock_file("lock", path, error);
}

std::optional<FileLock> FileLock::try_lock_target(const std::filesystem::path& path, bool create_missing,
                                                  const std::string& what) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (create_missing ? O_CREAT : 0), 0600);
  if (fd < 0) throw FileError("cannot open " + what + " " + path.string() + ": " + std::strerror(errno));
  const int error = lock_now(fd, LOCK_EX);
  if (error == 0) return FileLock(fd, path);
  // Nothing of this process can hold SQLite locks on the file yet: closing
  // the descriptor drops none.
  ::close(fd);
  if (error == EWOULDBLOCK) return std::nullopt;
  throw FileError("cannot lock " + what + " " + path.string() + ": " + std::strerror(error));
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

void FileLock::write_text(const std::string& text) {
  if (::ftruncate(fd_, 0) != 0) fail_lock_file("write", path_, errno);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail_lock_file("write", path_, n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
}

std::optional<std::string> held_lock_text(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lock_now(fd, LOCK_SH) == EWOULDBLOCK) {
    std::string bytes(kLongestLockText, '\0');
    ssize_t n;
    do {
      n = ::pread(fd, bytes.data(), bytes.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) text = bytes.substr(0, static_cast<std::size_t>(n));
  }
  ::close(fd);  // a shared lock it may have taken goes with it
  return text;
}

}  // namespace zarner
