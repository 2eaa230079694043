// "data" and "logs" are made one level each in the working directory, whatever
// the settings say: the default database and trade-ledger paths lie in them.
// The trade ledger's own folder, which a setting names, is made later, once
// the run's locks are held (app/zarner_main.cpp), so that a refused start
// makes no folder.
#include "app/load_settings.h"

#include <filesystem>
#include <string>

#include "common/console.h"
#include "common/errors.h"
#include "common/platform.h"
#include "common/settings.h"
#include "app/app_paths.h"
#include "app/env_file.h"

namespace zarner {
namespace {

void require_settings_file(const std::filesystem::path& env_path) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(env_path, ec))) {
    throw ConfigError("Zarner configuration is missing: " + env_path.string());
  }
}

// A warning, not a refusal: a set-up that works must go on working.
void warn_if_readable_by_others(const std::filesystem::path& env_path) {
  if (!readable_by_group_or_others(env_path)) return;
  error_line("[CONFIG WARNING] the settings file, which may hold the OKX API secret, is readable by group or "
             "others; make it private with: chmod 600 " +
             env_path.string());
}

void create_working_folder(const char* name) {
  // create_directory accepts an existing folder and fails on a file of that name.
  std::filesystem::create_directory(name);
}

}  // namespace

void load_settings() {
  ensure_user_dirs();
  require_settings_file(app_paths().ENV_PATH);
  warn_if_readable_by_others(app_paths().ENV_PATH);
  apply_env_file(app_paths().ENV_PATH);
  create_working_folder("data");
  create_working_folder("logs");
  mutable_settings() = read_settings(get_env);
}

}  // namespace zarner
