// The start order as the built program runs it: which folders exist after each
// failure, what reaches standard error, and that nothing reaches standard output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace zarner {
namespace {

namespace fs = std::filesystem;

// Starts the built program as a child process in a fresh home and working folder, breaks one step
// of the start, and reads the order off what exists afterwards. Taken together the tests fix this
// order: the accountant's settings from the process environment, the user folders, the settings
// file, the working folders, the other settings, and last the checks on them. A step that fails
// must leave no trace of later ones, which is why absent folders are checked as closely as present
// ones. Many tests compare standard error as a whole, so one extra line there fails them.
unsigned mode_of(const fs::path& path) {
  // Zeroed, so a failed lstat gives mode 0 and not leftover memory.
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  // Drops the file type bits and keeps the permissions with the setuid, setgid and sticky bits.
  return st.st_mode & 07777;
}

class StartOrder : public testing::Test {
 protected:
  // Only the two parents are made; .zarner is left for the program to create.
  StartOrder() {
    fs::create_directories(home());
    fs::create_directories(work());
  }
  fs::path home() const { return dir_.path() / "home"; }
  fs::path work() const { return dir_.path() / "work"; }
  fs::path user_root() const { return home() / ".zarner"; }

  void write_settings(const std::string& text) {
    fs::create_directories(user_root());
    // Must be private: a file that group or others can read adds a warning to standard error, and
    // the exact comparisons would fail.
    test::write_private_file(user_root() / ".env", text);
  }

  // Passes no arguments, since any argument ends the program with its usage line. The extra
  // variables are added to the base environment.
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
  // The working folders come only after the settings file has been found.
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
  // LOCALAPPDATA comes first, and an empty value counts as unset, so APPDATA takes over. A value
  // of blanks is not empty: it is used as a relative folder below the working folder, and the
  // message shows it just as relative.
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
    // diagnostics is the last of the user folders to be made, so finding it means the others were
    // reached.
    EXPECT_TRUE(fs::is_directory(c.folder / "diagnostics")) << c.folder;
  }
  // APPDATA was set in the blanks case but must not have been touched.
  EXPECT_FALSE(fs::exists(dir_.path() / "unused"));
}

TEST_F(StartOrder, AFileWhereAUserSubfolderBelongsStopsThere) {
  fs::create_directories(user_root());
  // The subfolders are made in the order data, logs, diagnostics, so a file in the place of the
  // second leaves the first made and the third missing.
  test::write_file(user_root() / "logs", "not a folder");
  auto r = run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err, "");
  EXPECT_TRUE(fs::is_directory(user_root() / "data"));
  EXPECT_FALSE(fs::exists(user_root() / "diagnostics"));
}

TEST_F(StartOrder, WorkingFoldersAreCreatedAfterTheSettingsFile) {
  // An empty settings file is enough to get past the check for a missing one.
  write_settings("");
  // Blocks the second working folder; data is still made, so it comes first.
  test::write_file(work() / "logs", "a file");
  auto r = run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::is_directory(work() / "data"));

  fs::remove(work() / "logs");
  fs::remove_all(work() / "data");
  // Now the first one is blocked, and logs must not appear.
  test::write_file(work() / "data", "a file");
  r = run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(fs::exists(work() / "logs"));
}

TEST_F(StartOrder, SettingThatDoesNotParseEndsTheStartWithItsKey) {
  // Both values are bad, but only the one read first is reported. That order is the program's own,
  // not the file's, where ZARN_SCAN_SECONDS stands first.
  write_settings("ZARN_SCAN_SECONDS=soon\nZARN_DUST_BASE_USDT=tiny\n");
  auto r = run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("ZARN_DUST_BASE_USDT"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("ZARN_SCAN_SECONDS"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_TRUE(fs::is_directory(work() / "data"));
  EXPECT_TRUE(fs::is_directory(work() / "logs"));
}

TEST_F(StartOrder, DryRunTypoEndsTheStartInsteadOfTradingLive) {
  // A misspelt true must not be taken for false, as false means live trading; hence the fixed list
  // of words and an error for anything else.
  write_settings("ZARN_COINS=BTC-USDT\nZARN_DRY_RUN=treu\n");
  auto r = run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "ZARN_DRY_RUN must be one of y, true, 1, on, yes (dry run) or n, false, 0, off, no (live trading)\n");
  // The start ended before a store was created.
  EXPECT_FALSE(fs::exists(work() / "data" / "zarner.db"));
}

TEST_F(StartOrder, SettingsFileReplacesTheEnvironment) {
  write_settings("ZARN_BUY_USDT=5\n");
  // If the environment's value were still read, the error would name this key. The start ends
  // anyway for want of a pair, so only the key's absence is checked.
  auto r = run({{"ZARN_BUY_USDT", "not a number"}});
  EXPECT_EQ(r.err.find("ZARN_BUY_USDT"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_directory(work() / "logs"));
}

TEST_F(StartOrder, AccountantReadsOnlyTheProcessEnvironmentAndFirst) {
  // A bad value in the file goes unnoticed, because the accountant has read its settings before
  // the file is loaded.
  write_settings("ZARN_ACCOUNTANT_SNAPSHOT_SECONDS=hourly\n");
  auto r = run();
  EXPECT_EQ(r.err.find("ZARN_ACCOUNTANT_SNAPSHOT_SECONDS"), std::string::npos) << r.err;

  // The first run created .zarner; without this wipe the last check below could not tell who made
  // it.
  fs::remove_all(home());
  fs::create_directories(home());
  r = run({{"ZARN_ACCOUNTANT_SNAPSHOT_SECONDS", "hourly"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("ZARN_ACCOUNTANT_SNAPSHOT_SECONDS"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(user_root())) << "no folder may exist before the accountant's settings are read";
}

TEST_F(StartOrder, FoldersTheStartCreatesAreTheOwnersOnlyAndExistingOnesKeepTheirMode) {
  auto r = run();
  EXPECT_EQ(r.exit_code, 1);
  for (const char* sub : {"", "data", "logs", "diagnostics"}) EXPECT_EQ(mode_of(user_root() / sub), 0700u) << sub;

  // Folders that exist already are left as they are; only the missing ones are made.
  fs::remove_all(user_root());
  fs::create_directories(user_root() / "logs");
  fs::create_directories(work() / "logs");
  for (const fs::path& dir : {user_root(), user_root() / "logs", work() / "logs"}) {
    // Sets 0755 outright, since the mode of a newly created folder depends on the umask.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  }
  write_settings("");
  r = run();
  EXPECT_EQ(r.exit_code, 1);  // no pair: the start went on to the checks
  EXPECT_NE(r.out.find("[CONFIG PAIR] <missing>"), std::string::npos) << r.out;
  for (const fs::path& dir : {user_root(), user_root() / "logs", work() / "logs"}) {
    EXPECT_EQ(mode_of(dir), 0755u) << dir;
  }
  // These were missing before the run, so they get 0700 even next to folders that keep 0755.
  for (const fs::path& dir : {user_root() / "data", user_root() / "diagnostics", work() / "data"}) {
    EXPECT_EQ(mode_of(dir), 0700u) << dir;
  }
}

TEST_F(StartOrder, ASettingsFileOthersCanReadGetsOneWarningAndTheStartGoesOn) {
  struct Case {
    unsigned mode;
    bool warned;
  };
  // Only the read bits of group and others (044) count: 0640 has one of them and warns, while 0620
  // and 0602 merely grant writing and do not.
  const Case cases[] = {{0600, false}, {0400, false}, {0620, false}, {0602, false},
                        {0640, true},  {0604, true},  {0644, true},  {0444, true}};
  write_settings("");
  const std::string path = (user_root() / ".env").string();
  const std::string warning = "[CONFIG WARNING] the settings file, which may hold the OKX API secret, is readable by "
                              "group or others; make it private with: chmod 600 " + path + "\n";
  const std::string refusal =
      "Pellan 1.0 runs one spot pair per bot instance. Set ZARN_COINS to one pair such as BTC-USDT; got []\n";
  for (const Case& c : cases) {
    // Traced in decimal, so 0640 shows as 416.
    SCOPED_TRACE(std::to_string(c.mode));
    // The file is written once, before the loop, and only its mode changes: under 0400 the owner
    // may still read it but not write it.
    fs::permissions(user_root() / ".env", static_cast<fs::perms>(c.mode));
    const auto r = run();
    EXPECT_EQ(r.exit_code, 1);
    // The warning comes first and the start goes on to the refusal, which ends every case since no
    // pair is set.
    EXPECT_EQ(r.err, (c.warned ? warning : "") + refusal);
    // Searching from position 0 only makes this a test of how the output begins.
    EXPECT_EQ(r.out.rfind("[CONFIG LOADED] " + path + "\n", 0), 0u) << r.out;
    EXPECT_EQ(mode_of(user_root() / ".env"), c.mode) << "the bot changes no mode itself";
  }
}

TEST_F(StartOrder, ABadValueIsShownCutToItsFirst300Characters) {
  struct Case {
    const char* name;
    std::string settings;                      // the settings file
    std::map<std::string, std::string> env;    // the process environment
    std::string shown;                         // in the error line
  };
  const std::string huge(10 * 1024 * 1024, 'x');
  const std::string e_acute = "\xC3\xA9";
  std::string accents;
  for (int i = 0; i < 1000; ++i) accents += e_acute;
  // 299 of these after the leading 6 make 300 characters but 599 bytes. A cut at 300 bytes would
  // fall in the middle of a two-byte character.
  std::string accents_cut;
  for (int i = 0; i < 299; ++i) accents_cut += e_acute;
  // The environment takes at most 128 KiB for one variable.
  const std::string long_number = "1" + std::string(100000, '0');
  // The leading 5 counts towards the 300, leaving 299 of the x that follow. The pair is shown in
  // capitals because it is upper-cased before the check, and without quotes.
  const Case cases[] = {
      {"a decimal", "ZARN_BUY_USDT=5" + huge + "\n", {},
       "could not read ZARN_BUY_USDT as a decimal number: '5" + huge.substr(0, 299) + "...'\n"},
      {"a whole number, not cut inside a character", "ZARN_SCAN_SECONDS=6" + accents + "\n", {},
       "could not read ZARN_SCAN_SECONDS as a whole number: '6" + accents_cut + "...'\n"},
      {"the pair", "ZARN_COINS=" + huge + "\n", {},
       "Pellan 1.0 expects one OKX USDT spot pair such as BTC-USDT; got " + std::string(300, 'X') + "...\n"},
      {"an accountant's number", "", {{"ZARN_ACCOUNTANT_QTY_TOLERANCE", long_number}},
       "ZARN_ACCOUNTANT_QTY_TOLERANCE must be a finite number; got '" + long_number.substr(0, 300) + "...'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewritten for each case, so the bad value of the one before is gone; the last case needs an
    // empty file.
    write_settings(c.settings);
    const auto r = run(c.env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.shown);
  }
}

TEST_F(StartOrder, ANulByteInTheSettingsFileEndsTheStartNamingItsLine) {
  // The length, 20 bytes for the first line and 23 for the second, carries the text past its NUL.
  write_settings(std::string("ZARN_COINS=BTC-USDT\nOKX_API_SECRET=abc\0def\n", 43));
  const auto r = run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // Names the file and the line but neither the key nor any part of the secret.
  EXPECT_EQ(r.err, "settings file " + (user_root() / ".env").string() +
                       " line 2 holds a NUL byte, which would cut its value short\n");
  EXPECT_FALSE(fs::exists(work() / "data")) << "the start ended while loading the settings file";
}

}  // namespace
}  // namespace zarner
