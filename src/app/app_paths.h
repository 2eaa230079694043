// Where the program's files live: the executable's folder for read-only
// application files, and the per-user folder holding the settings file ".env"
// and its data, logs and diagnostics subfolders.
#pragma once

#include <filesystem>

namespace zarner {

inline constexpr const char* PRODUCT_DIR = "Zarner";

struct AppPaths {
  std::filesystem::path APP_ROOT;
  std::filesystem::path USER_ROOT;
  std::filesystem::path ENV_PATH;
  std::filesystem::path DATA_ROOT;
  std::filesystem::path LOG_ROOT;
  std::filesystem::path DIAGNOSTICS_ROOT;
};

// The folder of the running executable (never fails).
std::filesystem::path _application_root();

// LOCALAPPDATA, else APPDATA (not trimmed), joined with "Zarner"; else ".zarner"
// in the home folder. Throws ConfigError when no home folder can be named.
std::filesystem::path _user_root();

// Computes the path values once, from the process environment of this moment.
void load_app_paths();

// The path values (load_app_paths must have run).
const AppPaths& app_paths();

// Creates USER_ROOT, DATA_ROOT, LOG_ROOT and DIAGNOSTICS_ROOT in this order,
// with missing parents; the first failure ends it (std::filesystem_error).
void ensure_user_dirs();

}  // namespace zarner
