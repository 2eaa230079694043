// The settings-file reader: KEY=VALUE lines applied to the process environment,
// each key replacing a variable of that name. Malformed lines are skipped with a
// warning that names the line number only, since a line may hold a secret.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarner {

struct EnvFileEntries {
  std::vector<std::pair<std::string, std::string>> entries;  // in file order
  std::vector<int> malformed_lines;                          // 1-based line numbers
  std::vector<int> nul_lines;                                // lines holding a NUL byte, 1-based
};

// Parses the text of a settings file: optional "export ", '#' comment lines,
// single quotes literal, double quotes with \n \" \\ escapes, " #" comments after
// unquoted values, CR LF line ends and a UTF-8 byte-order mark; no expansion.
// A line holding a NUL byte is neither an entry nor malformed: it is listed in
// nul_lines, since the environment would cut its value short at the NUL.
EnvFileEntries parse_env_text(std::string_view text);

// Reads the file and sets every entry in the environment, in order (the last
// line of a key wins). Warns on standard error for malformed lines. Throws
// FileError when the file cannot be read, and ConfigError naming the first
// line that holds a NUL byte, before any entry is set.
void apply_env_file(const std::filesystem::path& path);

}  // namespace zarner
