// The few things the bot asks of the operating system: environment variables,
// the home folder, the path of the running executable and raw writes to the
// standard streams.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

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

// Ends the process at once with SIGKILL: no handler, no flush, no clean-up.
[[noreturn]] void kill_process_now();

}  // namespace zarner
