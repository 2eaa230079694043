// The files and folders the built bot creates are its owner's only, and links
// planted where its temporary files used to have fixed names lead it to write
// nowhere but its own files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "live_bot.h"

namespace zarner {
namespace {

namespace fs = std::filesystem;
using test::calm_btc;
using test::concat;
using test::Prices;
using test::repeat;
using test::with_oversold_history;

using PrivateFiles = test::LiveBot;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(PrivateFiles, EveryFileAndFolderTheBotMakesIsTheOwnersOnlyAndPlantedLinksAreLeftAlone) {
  const Prices sol = with_oversold_history(concat({
      repeat(98.0, 3),   // first layer
      repeat(96.4, 4),   // second layer
      repeat(97.7, 4),   // the cheaper lot sold
      repeat(99.3, 30),  // the other lot sold, run complete
  }));
  start_exchange(test::step_scenario(sol, calm_btc(sol.size())));
  const test::ProcessSpec spec = bot({{"ZARNING_MODE", "limited"}, {"ZARN_RUN_TARGET", "2"}});

  // Links at the names the heartbeat's and the report's temporary files once had.
  const fs::path victim = dir_.path() / "victim.txt";
  test::write_file(victim, "precious");
  const std::set<std::string> planted = {"zarner_heartbeat.txt.tmp", "velloran_accountant_latest.json.tmp"};
  for (const std::string& name : planted) fs::create_symlink(victim, work() / name);

  const auto r = test::run_process(spec);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("VELLORAN ACCOUNTANT"), std::string::npos) << r.out;

  EXPECT_EQ(test::read_file(victim), "precious");
  for (const std::string& name : planted) EXPECT_TRUE(fs::is_symlink(work() / name)) << name;

  // Everything under the working folder, and the user folder's subfolders,
  // came from the bot (the test made only the two top folders).
  std::set<std::string> files;
  for (const fs::path& root : {work(), home() / ".zarner"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string name = entry.path().lexically_relative(root).string();
      if (entry.is_symlink()) {
        EXPECT_TRUE(planted.count(name)) << "a link the test did not plant: " << name;
      } else if (entry.is_directory()) {
        EXPECT_EQ(mode_of(entry.path()), 0700u) << name;
      } else if (name != ".env") {
        EXPECT_EQ(mode_of(entry.path()), 0600u) << name;
        files.insert(name);
      }
    }
  }
  EXPECT_EQ(files, (std::set<std::string>{"data/zarner.db", "data/zarner.db.lock", "zarner.lock", "logs/zarner_trades.csv",
                                          "zarner_heartbeat.txt", "velloran_accountant_latest.json",
                                          "velloran_equity_snapshots.csv"}));
  EXPECT_TRUE(test::read_file(work() / "velloran_accountant_latest.json").ends_with("\r\n}"));
}

}  // namespace
}  // namespace zarner
