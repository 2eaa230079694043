// An answer far larger than any the exchange sends (a 64 MiB ticker) fails
// its scan with one "[ERROR]" line while the built bot's memory stays far
// below the answer's size, and the next scan reads the ticker as usual.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>

#include "bot_fixture.h"
#include "step_market.h"

namespace zarner {
namespace {

using test::BotFixture;

// The process's peak resident memory (VmHWM) in KiB; -1 when unreadable.
long peak_resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

using HugeAnswer = BotFixture;

TEST_F(HugeAnswer, A64MiBTickerFailsOneScanWithBoundedMemoryAndTheNextScanIsNormal) {
  const std::string pair_line = "ETH-USDT     price=";
  // Without the storm lock's BTC check the pair's is the scan's one ticker request.
  test::ChildProcess child(bot({{"ZARN_SCAN_SECONDS", "1"}, {"ZARN_STORM_LOCK_ENABLED", "false"}}));
  ASSERT_TRUE(child.wait_for_output(pair_line, 30)) << child.out() << child.err();
  const long before_kib = peak_resident_kib(child.pid());
  ASSERT_GT(before_kib, 0);

  exchange_->script_fault("GET /api/v5/market/ticker", {local_okx::FaultKind::huge_body, 1, 0, 64ll << 20});
  const auto scripted = std::chrono::steady_clock::now();
  const std::string error_line = "[ERROR] ETH-USDT: OKX transport error: answer larger than 4 MiB (GET " +
                                 exchange_.base_url() + "/api/v5/market/ticker)\n";
  ASSERT_TRUE(child.wait_for_output(error_line, 30)) << child.out() << child.err();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - scripted).count();
  const long after_kib = peak_resident_kib(child.pid());
  const std::size_t error_at = child.out().find(error_line);
  const std::size_t pair_lines = test::count(child.out(), pair_line);
  ASSERT_TRUE(child.wait_for_count(pair_line, pair_lines + 1, 30)) << child.out() << child.err();
  child.send_signal(SIGTERM);
  const test::ProcessResult r = child.wait(10);

  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_LT(took, 5.0) << "the huge answer must not be read to its end";
  EXPECT_LT(after_kib - before_kib, 20 * 1024) << "peak resident memory grew from " << before_kib << " KiB to "
                                               << after_kib << " KiB";
  // The scan after the failed one reads its ticker through the same session.
  const std::size_t next_pair = r.out.find(pair_line, error_at);
  ASSERT_NE(next_pair, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[ERROR]", error_at + error_line.size()), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[MAIN ERROR]"), std::string::npos) << r.out;
  const auto served = exchange_.requests("/api/v5/market/ticker");
  int huge = 0;
  for (const auto& request : served) huge += request.fault == "huge_body" ? 1 : 0;
  EXPECT_EQ(huge, 1);
  std::cout << "[ FIGURE ] peak resident memory " << before_kib << " KiB before the 64 MiB answer, " << after_kib
            << " KiB after it; the scan failed " << took << " s after the fault was set\n";
}

}  // namespace
}  // namespace zarner
