// POSIX implementation (Linux): getenv/setenv, HOME or the password database,
// /proc/self/exe, write(2) on file descriptors 1 and 2.
#include "common/platform.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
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

void kill_process_now() {
  ::kill(::getpid(), SIGKILL);
  // The function is declared noreturn, so it must not run off its end should kill come back before
  // the signal takes effect.
  for (;;) ::pause();
}

}  // namespace zarner
