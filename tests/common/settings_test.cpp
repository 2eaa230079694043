// The settings table: defaults, table order of failures, empty texts, the
// computed default of RESCUE_LAYER_USDT.
#include "common/settings.h"

#include <gtest/gtest.h>

#include <map>

#include "common/errors.h"

namespace zarner {
namespace {

// Checks read_settings, which takes each key's text from a lookup function and parses it by that
// key's rule. env_of builds such a lookup over its own copy of a map, so no test touches the real
// environment. A key missing from the map gives nullopt, which leads to the default; an empty text
// counts as given and goes through the rule.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values](const std::string& key) -> std::optional<std::string> {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Settings, DefaultTextsGiveTheDefaultValues) {
  // Compares the whole struct, so a default text that no longer matches its field's initial value
  // fails here.
  EXPECT_EQ(read_settings(env_of({})), Settings{});
  // Adding or removing a key means changing this count.
  EXPECT_EQ(settings_keys().size(), 56u);
}

TEST(Settings, GivenTextsGoThroughTheirRules) {
  // The blanks show which rules trim: numbers, the mode words and the pair list do, while the path
  // " x.csv" keeps its blank.
  Settings s = read_settings(env_of({{"ZARN_BUY_USDT", " 5 "},
                                     {"ZARN_MAX_LAYERS_PER_COIN", " 20 "},
                                     {"ZARN_DRY_RUN", "No"},
                                     {"ZARN_DB_PATH", ""},
                                     {"ZARN_COINS", " btc-usdt , , "},
                                     {"ZARN_BUY_MODE", " Percent "},
                                     {"ZARNING_MODE", "LIMITED"},
                                     {"ZARN_TRADES_CSV", " x.csv"},
                                     {"ZARN_BUY_SETTLEMENT_GUARD_ENABLED", "yes"},
                                     {"OKX_BASE_URL", "http://127.0.0.1:1"}}));
  EXPECT_EQ(s.BUY_USDT, 5.0);
  EXPECT_EQ(s.RESCUE_LAYER_USDT, 5.0);  // computed default follows BUY_USDT
  EXPECT_EQ(s.MAX_LAYERS_PER_COIN, 20);
  EXPECT_FALSE(s.ZARN_DRY_RUN);
  // An empty path is taken as given and does not fall back to the default.
  EXPECT_EQ(s.DB_PATH, "");
  EXPECT_EQ(s.ZARN_COINS, std::vector<std::string>{"BTC-USDT"});
  EXPECT_EQ(s.BUY_MODE, "percent");
  EXPECT_EQ(s.ZARNING_MODE, "limited");
  EXPECT_EQ(s.TRADES_CSV, " x.csv");
  // "yes" leaves this switch off, as under the strict rule.
  EXPECT_FALSE(s.BUY_SETTLEMENT_GUARD_ENABLED);
  EXPECT_EQ(s.BASE_URL, "http://127.0.0.1:1");
}

TEST(Settings, ComputedDefaultKeepsOddValuesExactly) {
  Settings s = read_settings(env_of({{"ZARN_BUY_USDT", "0.1"}}));
  // 0.1 has no exact double, so any rounding on the way from BUY_USDT would show up in this exact
  // comparison.
  EXPECT_EQ(s.RESCUE_LAYER_USDT, s.BUY_USDT);
  // Reads as infinity, which the computed default must carry over too.
  s = read_settings(env_of({{"ZARN_BUY_USDT", "1e400"}}));
  EXPECT_EQ(s.RESCUE_LAYER_USDT, s.BUY_USDT);
}

struct FailCase {
  std::map<std::string, std::string> env;
  const char* key_in_message;
};

TEST(Settings, FirstTextThatDoesNotParseEndsTheReading) {
  // An empty text for a number is an error, not a missing key. In the case with two bad texts the
  // message must name ZARN_DUST_BASE_USDT, although the other one is listed first here.
  const FailCase cases[] = {
      {{{"ZARN_BUY_USDT", ""}}, "ZARN_BUY_USDT"},
      {{{"ZARN_MAX_LAYERS_PER_COIN", "20.0"}}, "ZARN_MAX_LAYERS_PER_COIN"},
      {{{"ZARN_MAX_BUY_USDT", "lots"}}, "ZARN_MAX_BUY_USDT"},
      {{{"ZARN_RESCUE_LAYER_USDT", "abc"}}, "ZARN_RESCUE_LAYER_USDT"},
      {{{"ZARN_SCAN_SECONDS", "x"}, {"ZARN_DUST_BASE_USDT", "y"}}, "ZARN_DUST_BASE_USDT"},
      {{{"ZARN_BUY_USDT", "5 USDT"}}, "ZARN_BUY_USDT"},
  };
  for (const auto& c : cases) {
    try {
      read_settings(env_of(c.env));
      // Reached only if nothing was thrown; it records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << c.key_in_message << " did not fail";
    } catch (const ParseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.key_in_message), std::string::npos) << e.what();
    }
  }
}

// Only the listed words are read; every other text, a typo or the empty one
// included, must stop the start rather than mean live trading.
TEST(Settings, DryRunTakesOnlyItsOnAndOffWords) {
  struct Case {
    std::string text;
    bool dry_run;
  };
  // Case does not matter for these words, but blanks do: " true" and "false " are in the failing
  // list below.
  const Case readable[] = {{"y", true},      {"true", true},  {"1", true},    {"on", true},   {"yes", true},
                           {"TRUE", true},   {"Yes", true},   {"n", false},   {"false", false}, {"0", false},
                           {"off", false},   {"no", false},   {"FALSE", false}, {"No", false}, {"OFF", false}};
  for (const Case& c : readable) {
    EXPECT_EQ(read_settings(env_of({{"ZARN_DRY_RUN", c.text}})).ZARN_DRY_RUN, c.dry_run) << c.text;
  }
  for (const char* text : {"treu", "ture", "", " ", " true", "false ", "2", "nope", "live", "disabled", "f"}) {
    try {
      read_settings(env_of({{"ZARN_DRY_RUN", text}}));
      ADD_FAILURE() << "'" << text << "' was read";
    } catch (const ParseError& e) {
      // The whole message is pinned, since it tells the user which words mean dry run and which
      // mean live trading.
      EXPECT_STREQ(e.what(),
                   "ZARN_DRY_RUN must be one of y, true, 1, on, yes (dry run) or n, false, 0, off, no (live trading)");
    }
  }
  // The other switches keep their rule: any text that is not an on word is off.
  Settings s = read_settings(env_of({{"OKX_DEMO_TRADING", "treu"}, {"ZARN_RECONCILE_ON_START", ""}}));
  // The same typo that stops the start for ZARN_DRY_RUN simply reads as off here.
  EXPECT_FALSE(s.OKX_DEMO_TRADING);
  EXPECT_FALSE(s.RECONCILE_ON_START);
}

}  // namespace
}  // namespace zarner
