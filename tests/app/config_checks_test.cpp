// The configuration lines and the nine checks, in their order and with their messages.
#include "app/config_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "common/errors.h"
#include "support/temp_dir.h"

namespace zarner {
namespace {

// Changes a few values in otherwise valid settings, runs validate_settings and compares the
// ConfigError text and the printed warning. A row with a null error expects the check to pass, any
// other row expects exactly its message. Standard output is captured around the call because the
// warning is printed and doesn't throw. A second test prints the configuration lines for two sets
// of settings and compares the joined text.
struct CheckCase {
  const char* name;
  // A std::function rather than a function pointer, because the NaN rows capture a local value.
  std::function<void(Settings&)> change;
  const char* error;  // nullptr: passes
  // Defaults to false, so a row that doesn't mention the warning also asserts that it stays away.
  bool warning = false;
};

TEST(ConfigChecks, RefuseWhatTheBotCannotTradeWith) {
  // NaN compares false with every number, so a check of the form "refuse if x <= 0" would let it
  // through. The NaN rows require it to be refused like a value out of range.
  const double nan = std::nan("");
  // The warning rows multiply the layer share by the layer count: 5.1 with the default 20 layers
  // gives 102 and warns, while 2.0 with 50 layers and 100 with one layer both give exactly 100 and
  // don't. The percent limits count in percent mode only, so 500 and 0 pass in fixed mode, just as
  // a target of 0 passes in continuous mode. The last row breaks two rules and expects the message
  // of the pair check, since the first failed check ends the validation.
  const CheckCase cases[] = {
      {"defaults", [](Settings&) {}, nullptr},
      {"no pair", [](Settings& s) { s.ZARN_COINS = {}; },
       "Pellan 1.0 runs one spot pair per bot instance. Set ZARN_COINS to one pair such as BTC-USDT; got []"},
      {"two pairs", [](Settings& s) { s.ZARN_COINS = {"BTC-USDT", "ETH-USDT"}; },
       "Pellan 1.0 runs one spot pair per bot instance. Set ZARN_COINS to one pair such as BTC-USDT; got "
       "['BTC-USDT', 'ETH-USDT']"},
      {"euro pair", [](Settings& s) { s.ZARN_COINS = {"BTC-EUR"}; },
       "Pellan 1.0 expects one OKX USDT spot pair such as BTC-USDT; got BTC-EUR"},
      {"no dash", [](Settings& s) { s.ZARN_COINS = {"BTCUSDT"}; },
       "Pellan 1.0 expects one OKX USDT spot pair such as BTC-USDT; got BTCUSDT"},
      {"bare quote", [](Settings& s) { s.ZARN_COINS = {"-USDT"}; }, nullptr},
      {"percent 100", [](Settings& s) { s.BUY_MODE = "percent"; s.BUY_WALLET_PCT = 100; s.MAX_LAYERS_PER_COIN = 1; },
       nullptr},
      {"percent 0", [](Settings& s) { s.BUY_MODE = "percent"; s.BUY_WALLET_PCT = 0; },
       "ZARN_BUY_WALLET_PCT must be > 0 and <= 100"},
      {"percent 100.5", [](Settings& s) { s.BUY_MODE = "percent"; s.BUY_WALLET_PCT = 100.5; },
       "ZARN_BUY_WALLET_PCT must be > 0 and <= 100"},
      {"percent nan", [nan](Settings& s) { s.BUY_MODE = "percent"; s.BUY_WALLET_PCT = nan; },
       "ZARN_BUY_WALLET_PCT must be > 0 and <= 100"},
      {"cap nan", [nan](Settings& s) { s.BUY_MODE = "percent"; s.MAX_COIN_WALLET_PCT = nan; },
       "ZARN_MAX_COIN_WALLET_PCT must be > 0 and <= 100"},
      {"cap 0", [](Settings& s) { s.BUY_MODE = "percent"; s.MAX_COIN_WALLET_PCT = 0; },
       "ZARN_MAX_COIN_WALLET_PCT must be > 0 and <= 100"},
      {"fixed ignores percents", [](Settings& s) { s.BUY_WALLET_PCT = 500; s.MAX_COIN_WALLET_PCT = 0; }, nullptr},
      {"warning 102", [](Settings& s) { s.BUY_MODE = "percent"; s.BUY_WALLET_PCT = 5.1; }, nullptr, true},
      {"no warning at 100", [](Settings& s) { s.BUY_MODE = "percent"; s.BUY_WALLET_PCT = 2.0; s.MAX_LAYERS_PER_COIN = 50; },
       nullptr},
      {"rent 0", [](Settings& s) { s.RENT_PROFIT_PCT = 0; }, "ZARN_RENT_PROFIT_PCT must be > 0"},
      {"rent nan", [nan](Settings& s) { s.RENT_PROFIT_PCT = nan; }, "ZARN_RENT_PROFIT_PCT must be > 0"},
      {"drop negative", [](Settings& s) { s.BUY_DROP_FROM_LAST_BUY_PCT = -1; },
       "ZARN_BUY_DROP_FROM_LAST_BUY_PCT must be > 0"},
      {"drop nan", [nan](Settings& s) { s.BUY_DROP_FROM_LAST_BUY_PCT = nan; },
       "ZARN_BUY_DROP_FROM_LAST_BUY_PCT must be > 0"},
      {"mode", [](Settings& s) { s.ZARNING_MODE = "forever"; }, "ZARNING_MODE must be continuous or limited"},
      {"continuous target 0", [](Settings& s) { s.ZARN_RUN_TARGET = 0; }, nullptr},
      {"limited target 0", [](Settings& s) { s.ZARNING_MODE = "limited"; s.ZARN_RUN_TARGET = 0; },
       "ZARN_RUN_TARGET must be at least 1 in limited mode"},
      {"order: pair before rent", [](Settings& s) { s.ZARN_COINS = {"X"}; s.RENT_PROFIT_PCT = 0; },
       "Pellan 1.0 expects one OKX USDT spot pair such as BTC-USDT; got X"},
  };
  for (const auto& c : cases) {
    test::ScopedSettings scoped;
    scoped->ZARN_COINS = {"BTC-USDT"};
    // Runs after the valid pair is set, so the rows about pairs can overwrite it and the others
    // get past the pair checks.
    c.change(*scoped);
    testing::internal::CaptureStdout();
    try {
      validate_settings();
      // Reached only when nothing was thrown, so it fails for a row that expects an error.
      EXPECT_EQ(c.error, nullptr) << c.name << " passed";
    } catch (const ConfigError& e) {
      // Has to stop the test here: the next line compares a std::string with c.error, which must
      // not be a null pointer.
      ASSERT_NE(c.error, nullptr) << c.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()), c.error) << c.name;
    }
    std::string out = testing::internal::GetCapturedStdout();
    // Both sides are booleans, so a missing warning fails as well as an unwanted one. Searching
    // instead of comparing the whole output leaves room for other printed lines.
    EXPECT_EQ(out.find("[CONFIG WARNING] layer_pct * max_layers exceeds 100% of account equity; the max allocation "
                       "cap will limit later buys.\n") != std::string::npos,
              c.warning)
        << c.name << ": " << out;
  }
}

TEST(ConfigChecks, ConfigurationLines) {
  test::ScopedSettings scoped;
  scoped->ZARN_COINS = {};
  testing::internal::CaptureStdout();
  // The path is printed as given. The empty pair list shows as <missing>, and the run mode still
  // has its default, dry run.
  print_config_lines("/home/u/.zarner/.env");
  scoped->ZARN_COINS = {"BTC-USDT", "ETH-USDT"};
  scoped->ZARN_DRY_RUN = false;
  print_config_lines("/x/.env");
  // One capture spans both calls, so the six lines are also checked for their order.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[CONFIG LOADED] /home/u/.zarner/.env\n[CONFIG PAIR] <missing>\n[CONFIG MODE] DRY RUN\n"
            "[CONFIG LOADED] /x/.env\n[CONFIG PAIR] BTC-USDT, ETH-USDT\n[CONFIG MODE] LIVE\n");
}

}  // namespace
}  // namespace zarner
