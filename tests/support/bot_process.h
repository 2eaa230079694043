// The built bot as a child process with a home folder of its own, holding its
// settings file, and a working folder of its own, so that no test depends on
// the developer's settings or files.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace zarner::test {

// Writes `settings` as the settings file in `home` and returns the bot's
// process spec; `env` goes into its process environment.
inline ProcessSpec bot_process(const std::filesystem::path& home, const std::filesystem::path& work,
                               const std::map<std::string, std::string>& settings,
                               const std::map<std::string, std::string>& env = {}) {
  std::filesystem::create_directories(home / ".zarner");
  std::filesystem::create_directories(work);
  std::string text;
  for (const auto& [key, value] : settings) text += key + "=" + value + "\n";
  write_private_file(home / ".zarner" / ".env", text);
  ProcessSpec spec;
  spec.program = ZARNER_BIN;
  spec.env = base_env(home, env);
  spec.cwd = work;
  spec.timeout_seconds = 60;
  return spec;
}

}  // namespace zarner::test
