// The few things the bot asks of the operating system: environment variables,
// the home folder, the path of the running executable, raw writes to the
// standard streams, and files and folders kept private to their owner.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace zarner
