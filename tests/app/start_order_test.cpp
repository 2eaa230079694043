// The start order as the built program runs it: which folders exist after each
// failure, what reaches standard error, and that nothing reaches standard output.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/process.h"
#include "support/temp_dir.h"

namespace zarner {
namespace {

namespace fs = std::filesystem;

// Runs the built program in a child process with its own home and working folder, then reads its
// exit status, its output and the folders left behind. Together the tests fix this order: the
// accountant's settings, the user folders, the settings file, the working folders, and then the
// parsing of the other settings. A failure ends the start with status 1, so a missing folder shows
// that its step wasn't reached. Settings and obstacles must be in place before run() is called.
class StartOrder : public testing::Test {
 protected:
  StartOrder() {
    fs::create_directories(home());
    fs::create_directories(work());
  }
  fs::path home() const { return dir_.path() / "home"; }
  fs::path work() const { return dir_.path() / "work"; }
  fs::path user_root() const { return home() / ".zarner"; }

  // Creates the user folder itself, because the file has to be there before the program's first
  // start.
  void write_settings(const std::string& text) {
    fs::create_directories(user_root());
    test::write_file(user_root() / ".env", text);
  }

  // The extra variables are added to the base environment of this home; the time limit bounds a
  // start that doesn't end by itself.
  test::ProcessResult run(std::map<std::string, std::string> extra = {}) {
    test::ProcessSpec spec;
    spec.program = ZARNER_BIN;
    spec.env = test::base_env(home(), std::move(extra));
    spec.cwd = work();
    spec.timeout_seconds = 30;
    return test::run_process(spec);
  }

  test::TempDir dir_;
};

TEST_F(StartOrder, MissingSettingsFileEndsAfterTheUserFolders) {
  auto r = run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Zarner configuration is missing: " + (user_root() / ".env").string() + "\n");
  // The empty name stands for the user folder itself.
  for (const char* sub : {"", "data", "logs", "diagnostics"}) EXPECT_TRUE(fs::is_directory(user_root() / sub)) << sub;
  EXPECT_FALSE(fs::exists(work() / "data"));
  EXPECT_FALSE(fs::exists(work() / "logs"));
}

TEST_F(StartOrder, UserFolderFollowsLocalAppDataThenAppData) {
  struct Case {
    std::map<std::string, std::string> env;
    fs::path folder;    // where the user folder is created
    std::string shown;  // the settings path as the message shows it
  };
  const fs::path local = dir_.path() / "local", roaming = dir_.path() / "roaming";
  // An empty LOCALAPPDATA counts as unset and passes the choice on to APPDATA, while one of blanks
  // is used. In that row APPDATA is set too, and its folder must stay absent.
  const Case cases[] = {
      {{{"LOCALAPPDATA", local.string()}}, local / "Zarner", (local / "Zarner" / ".env").string()},
      {{{"LOCALAPPDATA", ""}, {"APPDATA", roaming.string()}}, roaming / "Zarner", (roaming / "Zarner" / ".env").string()},
      // Blanks are not trimmed: the base is the relative folder "   ".
      {{{"LOCALAPPDATA", "   "}, {"APPDATA", (dir_.path() / "unused").string()}}, work() / "   " / "Zarner",
       "   /Zarner/.env"},
  };
  for (const auto& c : cases) {
    auto r = run(c.env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Zarner configuration is missing: " + c.shown + "\n");
    // diagnostics is created after data and logs, so finding it means the earlier folders were
    // made too.
    EXPECT_TRUE(fs::is_directory(c.folder / "diagnostics")) << c.folder;
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "unused"));
}

TEST_F(StartOrder, AFileWhereAUserSubfolderBelongsStopsThere) {
  fs::create_directories(user_root());
  // The file blocks the second subfolder: data exists already, and diagnostics is never reached.
  test::write_file(user_root() / "logs", "not a folder");
  auto r = run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err, "");
  EXPECT_TRUE(fs::is_directory(user_root() / "data"));
  EXPECT_FALSE(fs::exists(user_root() / "diagnostics"));
}

TEST_F(StartOrder, WorkingFoldersAreCreatedAfterTheSettingsFile) {
  // An empty file is enough to get past the check for a missing one.
  write_settings("");
  test::write_file(work() / "logs", "a file");
  auto r = run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::is_directory(work() / "data"));

  // Clears what the first run left and moves the obstacle to data. The first run made data before
  // it failed at logs; this one fails at data and makes no logs, which fixes their order.
  fs::remove(work() / "logs");
  fs::remove_all(work() / "data");
  test::write_file(work() / "data", "a file");
  r = run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(fs::exists(work() / "logs"));
}

TEST_F(StartOrder, SettingThatDoesNotParseEndsTheStartWithItsKey) {
  // Both values are bad, yet only the second key is reported: parsing follows the program's own
  // order, not the file's, and ends at the first failure.
  write_settings("ZARN_SCAN_SECONDS=soon\nZARN_DUST_BASE_USDT=tiny\n");
  auto r = run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("ZARN_DUST_BASE_USDT"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("ZARN_SCAN_SECONDS"), std::string::npos) << r.err;
  // A single newline means one message and nothing after it.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_TRUE(fs::is_directory(work() / "data"));
  EXPECT_TRUE(fs::is_directory(work() / "logs"));
}

TEST_F(StartOrder, DryRunTypoEndsTheStartInsteadOfTradingLive) {
  // The misspelt value is in neither list of accepted words, so it is refused and not read as
  // false, which would mean live trading.
  write_settings("ZARN_COINS=BTC-USDT\nZARN_DRY_RUN=treu\n");
  auto r = run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "ZARN_DRY_RUN must be one of y, true, 1, on, yes (dry run) or n, false, 0, off, no (live trading)\n");
  // The start ends before the store is created.
  EXPECT_FALSE(fs::exists(work() / "data" / "zarner.db"));
}

TEST_F(StartOrder, SettingsFileReplacesTheEnvironment) {
  write_settings("ZARN_BUY_USDT=5\n");
  // This value wouldn't parse, so an error without its key shows that the 5 from the file took its
  // place before parsing.
  auto r = run({{"ZARN_BUY_USDT", "not a number"}});
  EXPECT_EQ(r.err.find("ZARN_BUY_USDT"), std::string::npos) << r.err;
  // Shows that the start got past the settings file and didn't end earlier for another reason.
  EXPECT_TRUE(fs::is_directory(work() / "logs"));
}

TEST_F(StartOrder, AccountantReadsOnlyTheProcessEnvironmentAndFirst) {
  // The same bad text causes no complaint from the file, but ends the start when it comes from the
  // environment below.
  write_settings("ZARN_ACCOUNTANT_SNAPSHOT_SECONDS=hourly\n");
  auto r = run();
  EXPECT_EQ(r.err.find("ZARN_ACCOUNTANT_SNAPSHOT_SECONDS"), std::string::npos) << r.err;

  // The first run created the user folder; without this reset its absence after the second run
  // couldn't be checked.
  fs::remove_all(home());
  fs::create_directories(home());
  r = run({{"ZARN_ACCOUNTANT_SNAPSHOT_SECONDS", "hourly"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("ZARN_ACCOUNTANT_SNAPSHOT_SECONDS"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(user_root())) << "no folder may exist before the accountant's settings are read";
}

}  // namespace
}  // namespace zarner
