// A second process holds the database's write lock for longer than the
// bot's 5-second busy wait while the bot books a trade: the scan must report
// the error, a later scan must go on, and nothing may be half-booked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "books_check.h"
#include "common/sqlite_db.h"
#include "live_bot.h"

namespace zarner::test {
namespace {

TEST(StoreContention, AScanBlockedPastTheBusyWaitReportsItAndALaterScanGoesOn) {
  LocalExchange exchange(swinging_scenario(200));
  LiveBot bot(exchange, test_credentials());
  ChildProcess child(bot.spec());
  ASSERT_TRUE(child.wait_for_output("[VERIFIED BUY]", 60)) << child.out().substr(0, 3000);

  // The lock is taken from another process, the way another program on the
  // machine would hold it.
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    SqliteDb db(bot.db().string());
    db.exec("BEGIN EXCLUSIVE");
    std::this_thread::sleep_for(std::chrono::milliseconds(6500));
    db.exec("ROLLBACK");
    _exit(0);
  }
  const std::size_t errors_before = child.out().size();
  ASSERT_TRUE(child.wait_for_output("database is locked", 30)) << child.out().substr(errors_before, 3000);
  int status = 0;
  waitpid(holder, &status, 0);
  // Scans go on once the lock is gone, and trade again.
  const std::size_t after_lock = child.out().size();
  bool traded_again = false;
  for (int i = 0; i < 300 && !traded_again; ++i) {
    child.poll_output(100);
    traded_again = child.out().find("[VERIFIED ", after_lock) != std::string::npos;
  }
  const bool still_running = !child.output_closed();
  child.send_signal(SIGTERM);
  const ProcessResult run = child.wait(30);
  EXPECT_TRUE(traded_again) << run.out.substr(after_lock, 3000);
  EXPECT_TRUE(still_running);
  EXPECT_EQ(run.exit_code, 0);

  // What the lock interrupted is settled by the next start.
  const ProcessResult settle = run_scans(bot.spec(), 2, 60);
  EXPECT_EQ(settle.exit_code, 0);
  const BooksFigures books = check_books(bot, exchange.exchange(), 0);
  EXPECT_TRUE(books.problems.empty()) << problems_text(books);
  const std::string locked = run.out.substr(errors_before, after_lock - errors_before);
  const auto line_start = locked.rfind('\n', locked.find("database is locked"));
  print_figure("store contention",
               "a 6.5 s write lock against the 5 s busy wait: " +
                   locked.substr(line_start + 1, locked.find('\n', line_start + 1) - line_start - 1) +
                   "; later scans traded again, problems " + std::to_string(books.problems.size()));
}

}  // namespace
}  // namespace zarner::test
