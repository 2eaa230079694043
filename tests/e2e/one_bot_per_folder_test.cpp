// Second starts of the built bot beside a running one: on the same store by
// any path that leads to it (the same name, a symbolic link, a hard link, "..",
// a path from another folder, a linked data folder), or in the same working
// folder with another store. Each fails at once, before any request or write,
// naming the running bot as it wrote itself into its lock file. A link planted
// at a lock file's path ends the start and is left as it was, and a lock file
// left by a killed bot never blocks the next start.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "live_bot.h"

namespace zarner {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOneBotPerFolder =
    "; one working folder serves one bot: stop that bot, or start this one from a working folder of its own.\n";

class OneBotPerFolder : public test::LiveBot {
 protected:
  // A calm SOL-USDT (nothing bought or sold) and a scan a minute, so a
  // running bot sleeps, sending nothing and writing nothing, after its first scan.
  void SetUp() override {
    test::Prices sol;
    for (int k = 0; k < 130; ++k) sol.push_back(100.0 + (k % 2) * 0.1);
    start_exchange(test::step_scenario(sol, test::calm_btc(sol.size())));
  }
  test::ProcessSpec slow_bot(Settings extra = {}) {
    extra["ZARN_SCAN_SECONDS"] = "60";
    return bot(extra);
  }
  // The bot started from `folder` (made when missing) with `extra` settings.
  test::ProcessSpec started_from(const fs::path& folder, const Settings& extra = {}) {
    test::ProcessSpec spec = slow_bot(extra);
    fs::create_directories(folder);
    spec.cwd = folder;
    return spec;
  }

  fs::path folder() const { return fs::canonical(work()); }
  fs::path store_lock() const { return work() / "data" / "zarner.db.lock"; }
  fs::path folder_lock() const { return work() / "zarner.lock"; }
  std::string holder_text(const test::ChildProcess& bot) const {
    return std::to_string(bot.pid()) + "\n" + folder().string() + "\n";
  }

  // Starts the bot and waits until its first scan has ended with the heartbeat.
  void wait_for_first_scan(test::ChildProcess& child) {
    ASSERT_TRUE(child.wait_for_output("NOTE: Existing 'rent total'", 30)) << child.out();
    for (int i = 0; i < 500 && !fs::exists(work() / "zarner_heartbeat.txt"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(work() / "zarner_heartbeat.txt")) << child.out();
  }

  // A second start while `running` holds the store and the folder: refused at
  // once with `refusal` on standard error, the exchange asked nothing more,
  // nothing of the running bot's changed, and no store made.
  void expect_second_start_refused(const test::ChildProcess& running, const test::ProcessSpec& second,
                                   const std::string& refusal, const std::vector<fs::path>& never_made = {}) {
    const size_t requests = exchange().requests().size();
    const std::string store = test::read_file(db()), trades = ledger();
    const std::string heartbeat = test::read_file(work() / "zarner_heartbeat.txt");
    const double start = monotonic_seconds();
    const auto r = test::run_process(second);
    const double took = monotonic_seconds() - start;

    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_LT(took, 3.0) << "fails at once, it waits for nothing";
    EXPECT_EQ(r.err, refusal);
    EXPECT_NE(r.out.find("[CONFIG MODE] LIVE\n"), std::string::npos) << "the configuration lines come first";
    EXPECT_EQ(r.out.find("Zarner Pellan"), std::string::npos) << "refused before the banner: " << r.out;
    EXPECT_EQ(exchange().requests().size(), requests) << "no request";
    EXPECT_TRUE(test::read_file(db()) == store) << "no write to the store";
    EXPECT_EQ(ledger(), trades);
    EXPECT_EQ(test::read_file(work() / "zarner_heartbeat.txt"), heartbeat);
    EXPECT_EQ(test::read_file(store_lock()), holder_text(running)) << "the lock files still name it";
    EXPECT_EQ(test::read_file(folder_lock()), holder_text(running));
    for (const fs::path& path : never_made) EXPECT_FALSE(fs::exists(path)) << path;
  }
};

TEST_F(OneBotPerFolder, ASecondBotOnTheStoreByAnyPathOrInTheFolderFailsAtOnceAndTheFirstRunsOn) {
  test::ChildProcess first(slow_bot());
  wait_for_first_scan(first);
  const std::string pid = std::to_string(first.pid());
  const std::string running_here = "Another Zarner bot (pid " + pid + ") is already running in " + folder().string();

  const fs::path other = dir_.path() / "other";
  fs::create_directories(other / "data");
  fs::create_symlink(db(), other / "linked.db");
  fs::create_hard_link(db(), other / "data" / "zarner.db");
  const fs::path linked_data = dir_.path() / "linked-data";
  fs::create_directories(linked_data);
  fs::create_directory_symlink(work() / "data", linked_data / "data");
  const fs::path work_link = dir_.path() / "work-link";
  fs::create_directory_symlink(work(), work_link);

  // Each second start is given its settings file as it begins: they share
  // the home folder.
  struct Case {
    const char* name;
    fs::path from;  // the second start's working folder
    Settings settings;
    std::string refusal;
    std::vector<fs::path> never_made;
  };
  const Case cases[] = {
      {"the same store by the same name", work(), {}, running_here + " on the store data/zarner.db" + kOneBotPerFolder,
       {}},
      {"a symbolic link from another folder", other, {{"ZARN_DB_PATH", "linked.db"}},
       running_here + " on the store linked.db" + kOneBotPerFolder, {other / "zarner.lock", other / "linked.db.lock"}},
      // The hard link's own lock file is held by no one: it names no one.
      {"a hard link in another folder", other, {},
       std::string("Another Zarner bot is already running on the store data/zarner.db") + kOneBotPerFolder,
       {other / "zarner.lock", other / "data" / "zarner.db.lock"}},
      {"a path through ..", work(), {{"ZARN_DB_PATH", "data/../data/zarner.db"}},
       running_here + " on the store data/../data/zarner.db" + kOneBotPerFolder, {}},
      {"a relative path from another folder", other, {{"ZARN_DB_PATH", "../work/data/zarner.db"}},
       running_here + " on the store ../work/data/zarner.db" + kOneBotPerFolder, {other / "zarner.lock"}},
      {"a folder whose data folder is a link to the running bot's", linked_data, {},
       running_here + " on the store data/zarner.db" + kOneBotPerFolder, {linked_data / "zarner.lock"}},
      {"the same folder with another store", work(), {{"ZARN_DB_PATH", "data/other.db"}},
       "Another Zarner bot (pid " + pid + ") is already running in the working folder " + folder().string() +
           kOneBotPerFolder,
       {work() / "data" / "other.db", work() / "data" / "other.db.lock"}},
      {"the same folder through a linked path, with another store", work_link, {{"ZARN_DB_PATH", "elsewhere.db"}},
       "Another Zarner bot (pid " + pid + ") is already running in the working folder " + folder().string() +
           kOneBotPerFolder,
       {work() / "elsewhere.db"}},
      // The trade ledger's folder is made only once the locks are held.
      {"the same store, with a trade ledger in a folder of its own", work(),
       {{"ZARN_TRADES_CSV", "books/2026/trades.csv"}}, running_here + " on the store data/zarner.db" + kOneBotPerFolder,
       {work() / "books"}},
      {"the same store from another folder, with a trade ledger in a folder of its own", other,
       {{"ZARN_DB_PATH", "../work/data/zarner.db"}, {"ZARN_TRADES_CSV", "books/trades.csv"}},
       running_here + " on the store ../work/data/zarner.db" + kOneBotPerFolder,
       {other / "books", other / "zarner.lock"}},
      {"the same folder with another store, and a trade ledger in a folder of its own", work(),
       {{"ZARN_DB_PATH", "data/other.db"}, {"ZARN_TRADES_CSV", "../elsewhere/trades.csv"}},
       "Another Zarner bot (pid " + pid + ") is already running in the working folder " + folder().string() +
           kOneBotPerFolder,
       {dir_.path() / "elsewhere", work() / "data" / "other.db"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_second_start_refused(first, started_from(c.from, c.settings), c.refusal, c.never_made);
  }

  first.send_signal(SIGTERM);
  const auto r = first.wait(10);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nStopped by user.\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(OneBotPerFolder, ALockFileLeftByAKilledBotNeverBlocksTheNextStart) {
  {
    test::ChildProcess killed(slow_bot());
    wait_for_first_scan(killed);
    killed.send_signal(SIGKILL);
    killed.wait(10);
    ASSERT_EQ(test::read_file(store_lock()), holder_text(killed)) << "the files stay behind";
    ASSERT_EQ(test::read_file(folder_lock()), holder_text(killed));
  }
  fs::remove(work() / "zarner_heartbeat.txt");
  test::ChildProcess next(slow_bot());
  wait_for_first_scan(next);
  EXPECT_EQ(test::read_file(store_lock()), holder_text(next));
  EXPECT_EQ(test::read_file(folder_lock()), holder_text(next));
  // The lock it took holds, and what the killed bot left in a lock file of
  // another name is never shown as a running bot.
  const fs::path other = dir_.path() / "other";
  fs::create_directories(other / "data");
  fs::create_hard_link(db(), other / "data" / "zarner.db");
  test::write_file(other / "data" / "zarner.db.lock", "999999\n/left/by/a/killed/bot\n");
  expect_second_start_refused(
      next, started_from(other),
      std::string("Another Zarner bot is already running on the store data/zarner.db") + kOneBotPerFolder);
  expect_second_start_refused(next, slow_bot(),
                              "Another Zarner bot (pid " + std::to_string(next.pid()) + ") is already running in " +
                                  folder().string() + " on the store data/zarner.db" + kOneBotPerFolder);
  next.send_signal(SIGTERM);
  EXPECT_EQ(next.wait(10).exit_code, 0);
}

TEST_F(OneBotPerFolder, ALinkAtALockFilesPathEndsTheStartAndIsLeftAsItWas) {
  const fs::path victim = dir_.path() / "victim.txt";
  const fs::path missing = dir_.path() / "never-made.txt";
  struct Case {
    const char* name;
    fs::path at;           // the lock file's path, relative to the working folder
    bool hard;             // a hard link, else a symbolic one
    fs::path target;
    const char* kind;      // as the line names it
  };
  const Case cases[] = {
      {"a symbolic link at the store's lock file", "data/zarner.db.lock", false, victim, "a symbolic link"},
      {"a hard link at the store's lock file", "data/zarner.db.lock", true, victim,
       "a hard link (a second name of another file)"},
      {"a symbolic link at the folder's lock file", "zarner.lock", false, victim, "a symbolic link"},
      {"a dangling symbolic link", "data/zarner.db.lock", false, missing, "a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work());
    fs::create_directories(work() / "data");
    test::write_file(victim, "precious");
    if (c.hard) {
      fs::create_hard_link(c.target, work() / c.at);
    } else {
      fs::create_symlink(c.target, work() / c.at);
    }
    const auto r = test::run_process(slow_bot());
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "the lock file " + (folder() / c.at).string() + " is " + c.kind +
                         ", not a plain file of the bot's own; it was left as it is: remove it, then start again\n");
    EXPECT_EQ(test::read_file(victim), "precious");
    EXPECT_FALSE(fs::exists(missing)) << "nothing is made through the link";
    EXPECT_EQ(fs::is_symlink(work() / c.at), !c.hard);
    EXPECT_FALSE(fs::exists(db())) << "no store is made";
    EXPECT_TRUE(exchange().requests().empty()) << "no request";
  }
}

// There is no file to hold for a store SQLite forgets after every step.
TEST_F(OneBotPerFolder, AStoreThatIsNoFileEndsTheStartWithOneLine) {
  for (const char* path : {"", ":memory:"}) {
    SCOPED_TRACE(path);
    const auto r = test::run_process(slow_bot({{"ZARN_DB_PATH", path}}));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "ZARN_DB_PATH must name the store's file, such as data/zarner.db; an empty path and :memory: "
                     "are forgotten after every step\n");
    EXPECT_FALSE(fs::exists(work() / ":memory:"));
    EXPECT_FALSE(fs::exists(folder_lock())) << "refused before any lock";
    EXPECT_TRUE(exchange().requests().empty());
  }
}

// Everything under `root`, relative to it, in order.
std::vector<std::string> entries(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(entry.path(), root));
  std::sort(out.begin(), out.end());
  return out;
}

// A store named as SQLite would read a URI is the file of that name: the
// lock, SQLite and the user's path are one file, so a second bot on that
// file by any path is refused, and nothing is kept in memory only.
TEST_F(OneBotPerFolder, AStoreNamedLikeAnSqliteUriIsTheFileOfThatName) {
  const fs::path other = dir_.path() / "other";
  const char* names[] = {"file:shared.db", "file::memory:", "file:zarner.db?mode=memory", "file:shared.db?mode=ro"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    fs::remove_all(work());
    fs::remove_all(other);
    fs::create_directories(work());
    const fs::path store = folder() / fs::path(name).lexically_normal();
    test::ChildProcess first(started_from(work(), {{"ZARN_DB_PATH", name}}));
    wait_for_first_scan(first);
    EXPECT_EQ(first.out().find("[ERROR]"), std::string::npos) << first.out();
    EXPECT_EQ(first.out().find("no such table"), std::string::npos) << first.out();
    EXPECT_EQ(entries(work() / "data"), std::vector<std::string>{}) << "no other store was made";
    for (const char* stray : {"shared.db", "zarner.db", ":memory:"}) EXPECT_FALSE(fs::exists(work() / stray)) << stray;
    EXPECT_EQ(test::read_file(fs::path(store.string() + ".lock")), holder_text(first));
    {
      // The tables are in the file itself, where the next connection finds them.
      SqliteDb conn(store.string());
      Statement tables = conn.prepare("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('zarn_lots', 'zarn_trades', "
                                      "'zarn_state', 'accountant_executions')");
      ASSERT_TRUE(tables.step());
      EXPECT_EQ(tables.column_int64(0), 4);
    }
    const auto r = test::run_process(started_from(other, {{"ZARN_DB_PATH", store.string()}}));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "Another Zarner bot (pid " + std::to_string(first.pid()) + ") is already running in " +
                         folder().string() + " on the store " + store.string() + kOneBotPerFolder);
    EXPECT_FALSE(fs::exists(other / "zarner.lock"));
    first.send_signal(SIGTERM);
    EXPECT_EQ(first.wait(10).exit_code, 0);
  }
}

// A store named "zarner" in the working folder has the folder's lock file as
// its own: the bot holds it once, and a second start on that store by
// another spelling is refused naming the bot.
TEST_F(OneBotPerFolder, AStoreNamedZarnerStartsAndHoldsTheFoldersLockFile) {
  fs::remove_all(work());
  test::ChildProcess first(started_from(work(), {{"ZARN_DB_PATH", "zarner"}}));
  wait_for_first_scan(first);
  EXPECT_EQ(first.err(), "");
  EXPECT_TRUE(fs::is_regular_file(work() / "zarner"));
  EXPECT_EQ(test::read_file(folder_lock()), holder_text(first));
  const std::string running = "Another Zarner bot (pid " + std::to_string(first.pid()) + ") is already running in " +
                              folder().string();
  for (const std::string& path : {std::string("./zarner"), (folder() / "zarner").string()}) {
    const auto r = test::run_process(started_from(work(), {{"ZARN_DB_PATH", path}}));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.err, running + " on the store " + path + kOneBotPerFolder);
  }
  first.send_signal(SIGTERM);
  EXPECT_EQ(first.wait(10).exit_code, 0);
}

// A store or trade ledger path that can hold no file of its own ends the
// start with one line after the configuration lines, before any lock, file
// or folder is made and before any request.
TEST_F(OneBotPerFolder, AStoreOrLedgerPathThatCannotHoldItsFileEndsTheStartWithOneLine) {
  const std::string ledger_tail = "; it must name the trade ledger's file, such as logs/zarner_trades.csv";
  const std::string own_ledger = "; it must name a file of its own, such as logs/zarner_trades.csv";
  fs::create_directories(work());
  struct Case {
    const char* name;
    Settings settings;
    std::string refusal;
    std::function<void()> plant = [] {};
  };
  const Case cases[] = {
      {"a store path of blanks only", {{"ZARN_DB_PATH", "'  '"}},
       "ZARN_DB_PATH is blanks only; it must name the store's file, such as data/zarner.db"},
      {"a store path that names a folder", {{"ZARN_DB_PATH", "data/"}},
       "ZARN_DB_PATH=data/ names a folder; it must name the store's file, such as data/zarner.db"},
      {"a store that is the folder's lock file", {{"ZARN_DB_PATH", "./zarner.lock"}},
       "ZARN_DB_PATH=./zarner.lock is the working folder's lock file zarner.lock; it must name a file of its own, such "
       "as data/zarner.db"},
      {"an empty ledger path", {{"ZARN_TRADES_CSV", ""}}, "ZARN_TRADES_CSV is empty" + ledger_tail},
      {"a ledger path of blanks only", {{"ZARN_TRADES_CSV", "' \t'"}},
       "ZARN_TRADES_CSV is blanks only" + ledger_tail},
      {"a ledger path that names the folder logs", {{"ZARN_TRADES_CSV", "logs"}},
       "ZARN_TRADES_CSV=logs names a folder" + ledger_tail},
      {"a ledger path with a trailing slash", {{"ZARN_TRADES_CSV", "books/"}},
       "ZARN_TRADES_CSV=books/ names a folder" + ledger_tail},
      {"a ledger path through the folder's lock file", {{"ZARN_TRADES_CSV", "zarner.lock/t.csv"}},
       "ZARN_TRADES_CSV=zarner.lock/t.csv runs through the working folder's lock file zarner.lock" + own_ledger},
      {"a ledger that is the heartbeat", {{"ZARN_TRADES_CSV", "logs/../zarner_heartbeat.txt"}},
       "ZARN_TRADES_CSV=logs/../zarner_heartbeat.txt is the heartbeat file zarner_heartbeat.txt" + own_ledger},
      {"a ledger that is the store", {{"ZARN_TRADES_CSV", "data/zarner.db"}},
       "ZARN_TRADES_CSV=data/zarner.db is the store data/zarner.db" + own_ledger},
      {"a ledger that is the store's lock file", {{"ZARN_TRADES_CSV", (folder() / "data/zarner.db.lock").string()}},
       "ZARN_TRADES_CSV=" + (folder() / "data/zarner.db.lock").string() + " is the store's lock file " +
           (folder() / "data/zarner.db.lock").string() + own_ledger},
      // A link to the store still to be made: writing through it would make
      // the store a CSV file.
      {"a ledger that is a symbolic link to the store", {{"ZARN_TRADES_CSV", "logs/trades.csv"}},
       "ZARN_TRADES_CSV=logs/trades.csv is the store data/zarner.db" + own_ledger,
       [&] { fs::create_symlink("../data/zarner.db", work() / "logs" / "trades.csv"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work());
    fs::create_directories(work() / "data");
    fs::create_directories(work() / "logs");
    c.plant();
    const std::vector<std::string> before = entries(work());
    const auto r = test::run_process(started_from(work(), c.settings));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.err, c.refusal + "\n");
    EXPECT_NE(r.out.find("[CONFIG MODE] LIVE\n"), std::string::npos) << "the configuration lines come first";
    EXPECT_EQ(r.out.find("Zarner Pellan"), std::string::npos) << r.out;
    EXPECT_EQ(entries(work()), before) << "nothing is made";
    EXPECT_TRUE(exchange().requests().empty()) << "no request";
  }
}

}  // namespace
}  // namespace zarner
