// The first lines of main: which settings file, pair and mode the bot runs
// with, and the checks that refuse a configuration it cannot trade with.
#pragma once

#include <filesystem>

namespace zarner {

// "[CONFIG LOADED] ", "[CONFIG PAIR] " and "[CONFIG MODE] " lines.
void print_config_lines(const std::filesystem::path& env_path);

// The nine checks in order; the first failure throws ConfigError with its
// message. Prints the percent-mode "[CONFIG WARNING] " line and goes on.
void validate_settings();

}  // namespace zarner
