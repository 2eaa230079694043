// SIGTERM, what a service manager sends, stops the built bot exactly as Ctrl-C
// does: in the sleep and in a request of a scan it ends with "Stopped by user."
// and status 0; before the main loop it ends the start with status 1.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "bot_fixture.h"
#include "common/sqlite_db.h"

namespace zarner {
namespace {

using test::BotFixture;

// Waits until the local exchange has received a request that `fault` held up.
bool wait_for_held_request(test::LocalExchange& exchange, const std::string& path, double timeout_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& request : exchange.requests(path)) {
      if (request.fault == "slow") return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

using Stopping = BotFixture;

TEST_F(Stopping, SigtermInTheSleepStopsAsCtrlCDoes) {
  test::ChildProcess child(bot());
  ASSERT_TRUE(child.wait_for_output("[ACCOUNTANT] DRY RUN", 30)) << child.out();
  child.send_signal(SIGTERM);
  const test::ProcessResult r = child.wait(5);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[ACCOUNTANT] DRY RUN: private account snapshot skipped (no private OKX access "
                       "required).\n\nStopped by user.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(Stopping, SigtermInARequestAbandonsItAndStops) {
  // The scan's first ticker request is held for half a minute.
  exchange_->script_fault("/api/v5/market/ticker", {local_okx::FaultKind::slow, 1, 30000});
  test::ChildProcess child(bot());
  ASSERT_TRUE(wait_for_held_request(exchange_, "/api/v5/market/ticker", 30)) << child.out();
  const auto sent = std::chrono::steady_clock::now();
  child.send_signal(SIGTERM);
  const test::ProcessResult r = child.wait(10);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();

  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_LT(took, 5.0) << "the held request must not be waited out";
  EXPECT_TRUE(r.out.ends_with("\n\nStopped by user.\n")) << r.out;
  // The stop passes every guard: no error line, no summary of a half scan.
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[WARN]"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ZARN SUMMARY"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(Stopping, SigtermBeforeTheLoopEndsTheStartWithStatusOne) {
  // The database file is locked, so the start waits in its preparation until
  // the lock is released: the signal surely arrives before the main loop.
  std::filesystem::create_directories(work() / "data");
  auto lock = std::make_unique<SqliteDb>(db().string());
  lock->exec("BEGIN EXCLUSIVE");
  test::ChildProcess child(bot());
  ASSERT_TRUE(child.wait_for_output("[CONFIG MODE] DRY RUN\n", 30)) << child.out();
  child.send_signal(SIGTERM);
  lock.reset();
  const test::ProcessResult r = child.wait(30);

  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err, "Interrupted by user before the main loop.\n");
  EXPECT_EQ(r.out.find("Storm lock="), std::string::npos) << "no scan may start: " << r.out;
  EXPECT_EQ(r.out.find("Stopped by user."), std::string::npos) << r.out;
  EXPECT_TRUE(exchange_.requests().empty());
}

}  // namespace
}  // namespace zarner
