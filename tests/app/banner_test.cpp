// The start banner's exact lines in both sizing modes, both run modes, dry
// run and live, with the settings shown as they are held after parsing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/banner.h"
#include "support/temp_dir.h"

namespace zarner::test {
namespace {

// Prints the banner from the settings in force, captures standard output and compares it line by
// line. print_header takes no arguments, so a test changes the settings through ScopedSettings
// before it calls this helper. One test fixes the whole banner of eleven lines, the other changes
// a few settings per row and compares a single line by its index. Reading with getline drops the
// last newline, so no empty element follows the closing frame.
std::vector<std::string> banner_lines() {
  testing::internal::CaptureStdout();
  print_header();
  std::istringstream out(testing::internal::GetCapturedStdout());
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

// Parentheses select the count-and-character constructor; with braces the two values would become
// a string of two characters.
const std::string kFrame(120, '=');

TEST(Banner, DefaultsInFixedContinuousDryRun) {
  ScopedSettings s;
  // The pair is the one value set here, so the numbers expected below are the defaults and a
  // changed default fails this test.
  s->ZARN_COINS = {"BTC-USDT"};
  EXPECT_EQ(banner_lines(),
            (std::vector<std::string>{
                kFrame,
                "Zarner Pellan 1.0 | OKX Spot Inventory / Rent Collector",
                kFrame,
                "Coins: BTC-USDT",
                "Dry run: True | Buy $3.00 | Rescue threshold 20 layers | Emergency hard max 50 | "
                "Max/coin $20.00",
                "Buy drops: last=1.50% avg=2.00% | RSI <= 42.0",
                "Sell trigger (pre-fill estimate): >= 1.25% | final profit uses verified fills and "
                "fees",
                "CSV ledger: logs/zarner_trades.csv",
                "Zarning mode: CONTINUOUS",
                "Mode note: DRY RUN uses public market data only for trading simulation; no "
                "orders are sent.",
                kFrame,
            }));
}

// configure is a plain function pointer, so a row's lambda can't capture anything and writes its
// values out itself.
struct LineCase {
  const char* name;
  void (*configure)(Settings&);
  std::size_t line;  // 0-based
  std::string expected;
};

TEST(Banner, LinesFollowTheSettings) {
  const std::vector<LineCase> cases = {
      {"percent mode shows the wallet share only",
       [](Settings& s) { s.BUY_MODE = "percent"; }, 4,
       "Dry run: True | Layer=2.00% equity | Max layers=20 | Max pair allocation=20.0%"},
      {"percent mode, live, own values",
       [](Settings& s) {
         // The two shares are printed with different precision: 2.5 becomes 2.50%, while 33.35
         // keeps one decimal and becomes 33.4%.
         s.BUY_MODE = "percent";
         s.ZARN_DRY_RUN = false;
         s.BUY_WALLET_PCT = 2.5;
         s.MAX_LAYERS_PER_COIN = 7;
         s.MAX_COIN_WALLET_PCT = 33.35;
       },
       4, "Dry run: False | Layer=2.50% equity | Max layers=7 | Max pair allocation=33.4%"},
      {"another mode text shows the fixed line",
       [](Settings& s) {
         // The mode is compared as a whole word, so a text that merely starts with "percent" still
         // gives the fixed line; 12.345 is shown rounded as $12.35.
         s.BUY_MODE = "percentage";
         s.BUY_USDT = 12.345;
       },
       4,
       "Dry run: True | Buy $12.35 | Rescue threshold 20 layers | Emergency hard max 50 | "
       "Max/coin $20.00"},
      {"live fixed mode", [](Settings& s) { s.ZARN_DRY_RUN = false; }, 4,
       "Dry run: False | Buy $3.00 | Rescue threshold 20 layers | Emergency hard max 50 | "
       "Max/coin $20.00"},
      {"live note", [](Settings& s) { s.ZARN_DRY_RUN = false; }, 9,
       "Mode note: LIVE mode requires valid private OKX authentication and can place real "
       "orders."},
      {"limited mode with the default target", [](Settings& s) { s.ZARNING_MODE = "limited"; }, 8,
       "Zarning mode: LIMITED | completed rents target=10"},
      {"limited mode with an own target",
       [](Settings& s) {
         s.ZARNING_MODE = "limited";
         s.ZARN_RUN_TARGET = 250;
       },
       8, "Zarning mode: LIMITED | completed rents target=250"},
      {"negative drops keep their sign, the RSI limit its decimal form",
       [](Settings& s) {
         // Printing doesn't validate: the negative drop appears as -1.50%, though
         // validate_settings refuses such a value. 0.005 is rounded to 0.01.
         s.BUY_DROP_FROM_LAST_BUY_PCT = -1.5;
         s.BUY_DROP_FROM_AVG_PCT = 0.005;
         s.ENTRY_RSI_MAX = 35.5;
       },
       5, "Buy drops: last=-1.50% avg=0.01% | RSI <= 35.5"},
      {"several pairs are joined", [](Settings& s) { s.ZARN_COINS = {"BTC-USDT", "ETH-USDT"}; },
       3, "Coins: BTC-USDT, ETH-USDT"},
      {"the ledger path as configured", [](Settings& s) { s.TRADES_CSV = "D:\\logs\\a b.csv"; }, 7,
       "CSV ledger: D:\\logs\\a b.csv"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scope for each row keeps one row's values out of the next; the rows after a live one
    // expect the default dry run again.
    ScopedSettings s;
    // Set before configure runs, so that the row with several pairs can replace it.
    s->ZARN_COINS = {"BTC-USDT"};
    c.configure(*s);
    const std::vector<std::string> lines = banner_lines();
    // ASSERT rather than EXPECT, because a shorter banner would make the index below read past the
    // end.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[c.line], c.expected);
  }
}

}  // namespace
}  // namespace zarner::test
