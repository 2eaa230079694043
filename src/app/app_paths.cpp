// The environment is read when the paths are loaded, before the settings file
// is applied, so nothing in that file can move the folder that holds it.
#include "app/app_paths.h"

#include "common/errors.h"
#include "common/platform.h"

namespace zarner {
namespace {

AppPaths& paths() {
  static AppPaths p;
  return p;
}

}  // namespace

std::filesystem::path _application_root() {
  if (auto exe = executable_path()) return exe->parent_path();
  std::error_code ec;
  auto here = std::filesystem::weakly_canonical(std::filesystem::current_path(ec), ec);
  return here;
}

std::filesystem::path _user_root() {
  std::optional<std::string> base = get_env("LOCALAPPDATA");
  if (!base || base->empty()) base = get_env("APPDATA");
  if (base && !base->empty()) return std::filesystem::path(*base) / PRODUCT_DIR;
  auto home = home_dir();
  if (!home) throw ConfigError("cannot find the user's home folder for the Zarner user folder");
  return *home / ".zarner";
}

void load_app_paths() {
  AppPaths& p = paths();
  p.APP_ROOT = _application_root();
  p.USER_ROOT = _user_root();
  p.ENV_PATH = p.USER_ROOT / ".env";
  p.DATA_ROOT = p.USER_ROOT / "data";
  p.LOG_ROOT = p.USER_ROOT / "logs";
  p.DIAGNOSTICS_ROOT = p.USER_ROOT / "diagnostics";
}

const AppPaths& app_paths() { return paths(); }

void ensure_user_dirs() {
  const AppPaths& p = paths();
  for (const auto* dir : {&p.USER_ROOT, &p.DATA_ROOT, &p.LOG_ROOT, &p.DIAGNOSTICS_ROOT}) {
    std::filesystem::create_directories(*dir);
  }
}

}  // namespace zarner
