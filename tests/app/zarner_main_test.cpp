// main in-process against the local exchange: a Ctrl-C that arrives before the
// main loop ends the start as a failure, never as a stop inside the loop.
#include "app/zarner_main.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/interrupt.h"
#include "support/local_exchange.h"
#include "support/temp_dir.h"

namespace zarner {
namespace {

TEST(ZarnerMain, InterruptBeforeTheLoopLeavesMainAsAFailure) {
  test::TempDir dir;
  test::LocalExchange exchange;
  test::ScopedSettings scoped;
  scoped->ZARN_COINS = {"BTC-USDT"};
  scoped->DB_PATH = dir.file("zarner.db");
  scoped->TRADES_CSV = dir.file("trades.csv");
  scoped->BASE_URL = exchange.base_url();
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());

  request_interrupt_for_testing();
  testing::internal::CaptureStdout();
  bool interrupted = false;
  try {
    zarner_main();
  } catch (const Interrupted&) {
    interrupted = true;
  }
  const std::string out = testing::internal::GetCapturedStdout();
  clear_interrupt_for_testing();
  std::filesystem::current_path(old_cwd);

  EXPECT_TRUE(interrupted) << out;
  EXPECT_EQ(out.find("Stopped by user."), std::string::npos) << out;
  EXPECT_EQ(out.find("] Storm lock="), std::string::npos) << "no scan may start: " << out;
  EXPECT_TRUE(exchange.requests().empty());
}

}  // namespace
}  // namespace zarner
