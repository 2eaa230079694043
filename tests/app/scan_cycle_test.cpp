// The scan's market line, its pnl and the heartbeat file.
#include "app/scan_cycle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "support/temp_dir.h"

namespace zarner {
namespace {

TEST(MarketLine, Golden) {
  struct Case {
    std::string symbol;
    Indicators ind;
    Inventory inv;
    double pnl;
    const char* line;
  };
  const Case cases[] = {
      {"BTC-USDT", {65000.5, -0.12, std::nullopt, 48.3, {}, {}, {}}, {0.0001, 6.0, 65800.25, 2}, -1.2158,
       "BTC-USDT     price=65000.50000000 5m=-0.12 15m=n/a rsi=48.3 layers=2 inv=$6.00 avg=65800.25000000 pnl=-1.22%"},
      {"SOL-USDT", {0.5, 0.0, 0.00001, std::nullopt, {}, {}, {}}, {0, 0, 0, 0}, 0.0,
       "SOL-USDT     price=0.50000000 5m=0.0 15m=1e-05 rsi=n/a layers=0 inv=$0.00 avg=0.00000000 pnl=0.00%"},
      {"LONGSYMBOL-USDT", {1.0, {}, {}, {}, {}, {}, {}}, {1, 1, 1, 1}, 0.0,
       "LONGSYMBOL-USDT price=1.00000000 5m=n/a 15m=n/a rsi=n/a layers=1 inv=$1.00 avg=1.00000000 pnl=0.00%"},
      {"ABCD-USDT", {2.0, {}, {}, 100.0, {}, {}, {}}, {1, 1.005, 1.005, 1}, 99.0,
       "ABCD-USDT    price=2.00000000 5m=n/a 15m=n/a rsi=100.0 layers=1 inv=$1.00 avg=1.00500000 pnl=99.00%"},
  };
  for (const auto& c : cases) EXPECT_EQ(market_line(c.symbol, c.ind, c.inv, c.pnl), c.line);
}

TEST(MarketLine, PnlAgainstTheAverageCost) {
  EXPECT_DOUBLE_EQ(pnl_pct(101.0, Inventory{1, 100, 100, 1}), 1.0);
  EXPECT_EQ(pnl_pct(101.0, Inventory{0, 0, 0, 0}), 0.0);
  EXPECT_EQ(pnl_pct(101.0, Inventory{1, -5, -5, 1}), 0.0);
}

TEST(Heartbeat, ReplacesTheFileWithOneTimeLine) {
  test::TempDir dir;
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  test::write_file(kHeartbeatFile, "old content that is longer than a time line\n");
  write_heartbeat();
  std::string text = test::read_file(kHeartbeatFile);
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00\n)"))) << text;
  EXPECT_FALSE(std::filesystem::exists(std::string(kHeartbeatFile) + ".tmp"));
  std::filesystem::current_path(old);
}

}  // namespace
}  // namespace zarner
