// The built program takes no arguments: any argument ends it at once with one
// usage line on standard error and exit status 2, before anything is created.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace zarner {
namespace {

namespace fs = std::filesystem;

bool empty_folder(const fs::path& dir) { return fs::is_directory(dir) && fs::is_empty(dir); }

TEST(Arguments, AnyArgumentGivesTheUsageLineAndStatusTwo) {
  test::TempDir dir;
  const fs::path home = dir.path() / "home", work = dir.path() / "work";
  fs::create_directories(home);
  fs::create_directories(work);
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string shown;  // where the line says the settings file is looked for
  };
  const std::string in_home = (home / ".zarner" / ".env").string();
  const std::vector<Case> cases = {
      {{"--help"}, {}, in_home},
      {{"-h"}, {}, in_home},
      {{"run", "now"}, {}, in_home},
      {{""}, {}, in_home},
      {{"--version"}, {{"LOCALAPPDATA", "local"}}, "local/Zarner/.env"},
  };
  for (const Case& c : cases) {
    test::ProcessSpec spec;
    spec.program = ZARNER_BIN;
    spec.args = c.args;
    spec.env = test::base_env(home, c.env);
    spec.cwd = work;
    spec.timeout_seconds = 30;
    const test::ProcessResult r = test::run_process(spec);

    EXPECT_EQ(r.exit_code, 2) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, "usage: zarner (takes no arguments; its settings are read from " + c.shown + ")\n")
        << c.args[0];
    EXPECT_TRUE(empty_folder(home)) << "no user folder for " << c.args[0];
    EXPECT_TRUE(empty_folder(work)) << "no working folder for " << c.args[0];
  }
}

}  // namespace
}  // namespace zarner
