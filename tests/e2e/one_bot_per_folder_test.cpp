// Two starts of the built bot in one working folder: the second fails at once,
// before any request or write, naming the folder and the running bot; a lock
// file left by a killed bot never blocks the next start.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/clock.h"
#include "live_bot.h"

namespace zarner {
namespace {

namespace fs = std::filesystem;

class OneBotPerFolder : public test::LiveBot {
 protected:
  // A calm SOL-USDT (nothing bought or sold) and a scan a minute, so a
  // running bot sleeps, sending nothing and writing nothing, after its first scan.
  void SetUp() override {
    test::Prices sol;
    for (int k = 0; k < 130; ++k) sol.push_back(100.0 + (k % 2) * 0.1);
    start_exchange(test::step_scenario(sol, test::calm_btc(sol.size())));
  }
  test::ProcessSpec slow_bot() { return bot({{"ZARN_SCAN_SECONDS", "60"}}); }

  fs::path lock_file() const { return work() / "data" / "zarner.db.lock"; }

  // Starts the bot and waits until its first scan has ended with the heartbeat.
  void wait_for_first_scan(test::ChildProcess& child) {
    ASSERT_TRUE(child.wait_for_output("NOTE: Existing 'rent total'", 30)) << child.out();
    for (int i = 0; i < 500 && !fs::exists(work() / "zarner_heartbeat.txt"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(work() / "zarner_heartbeat.txt")) << child.out();
  }

  // A second start while `running` holds the folder: refused at once, the
  // exchange asked nothing more, nothing in the folder changed.
  void expect_second_start_refused(const test::ChildProcess& running) {
    const size_t requests = exchange().requests().size();
    const std::string store = test::read_file(db()), trades = ledger();
    const std::string heartbeat = test::read_file(work() / "zarner_heartbeat.txt");
    const double start = monotonic_seconds();
    const auto r = test::run_process(slow_bot());
    const double took = monotonic_seconds() - start;

    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_LT(took, 3.0) << "fails at once, it waits for nothing";
    EXPECT_EQ(r.err, "Another Zarner bot (pid " + std::to_string(running.pid()) + ") is already running in " +
                         work().string() +
                         " on the store data/zarner.db; one working folder serves one bot: stop that bot, or start "
                         "this one from a working folder of its own.\n");
    EXPECT_EQ(r.out.find("Zarner Pellan"), std::string::npos) << "refused before the banner: " << r.out;
    EXPECT_EQ(exchange().requests().size(), requests) << "no request";
    EXPECT_TRUE(test::read_file(db()) == store) << "no write to the store";
    EXPECT_EQ(ledger(), trades);
    EXPECT_EQ(test::read_file(work() / "zarner_heartbeat.txt"), heartbeat);
    EXPECT_EQ(test::read_file(lock_file()), std::to_string(running.pid()) + "\n") << "the lock file still names it";
  }
};

TEST_F(OneBotPerFolder, ASecondBotInARunningBotsFolderFailsAtOnceAndTheFirstRunsOn) {
  test::ChildProcess first(slow_bot());
  wait_for_first_scan(first);
  expect_second_start_refused(first);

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
    ASSERT_EQ(test::read_file(lock_file()), std::to_string(killed.pid()) + "\n") << "the file stays behind";
  }
  fs::remove(work() / "zarner_heartbeat.txt");
  test::ChildProcess next(slow_bot());
  wait_for_first_scan(next);
  EXPECT_EQ(test::read_file(lock_file()), std::to_string(next.pid()) + "\n");
  expect_second_start_refused(next);  // and the lock it took holds
  next.send_signal(SIGTERM);
  EXPECT_EQ(next.wait(10).exit_code, 0);
}

}  // namespace
}  // namespace zarner
