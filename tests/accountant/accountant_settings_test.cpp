// The accountant's decimal settings must be finite: nan or an infinity ends
// the start with one line and exit status 1 before any folder exists, both
// when read and in the built program.
#include "accountant/accountant_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "common/errors.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace zarner::test {
namespace {

namespace fs = std::filesystem;

// Feeds settings text to read_accountant_settings through a map in place of the environment, and
// to the built program through its real one. Both routes must give the same message, which quotes
// the raw text. The in-process tests compare the whole text of the ConfigError; the program test
// compares the exit status and both output streams. kDecimalKeys drives both loops over the
// settings, so a new decimal setting belongs there too.
EnvLookup lookup_in(const std::map<std::string, std::string>& env) {
  // The map is copied into the lambda, so the lookup stays valid after the caller's temporary map
  // is gone. A missing key gives nullopt, which differs from an empty text.
  return [env](const std::string& key) -> std::optional<std::string> {
    auto it = env.find(key);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

const char* const kDecimalKeys[] = {"ZARN_ACCOUNTANT_QTY_TOLERANCE", "ZARN_ACCOUNTANT_STARTING_EQUITY_USDT",
                                    "ZARN_ACCOUNTANT_NET_EXTERNAL_FLOW_USDT"};

TEST(AccountantSettings, DecimalsMustBeFinite) {
  for (const char* key : kDecimalKeys) {
    // 1e400 is well formed but exceeds the largest double, about 1.8e308, so it counts as not
    // finite. " Infinity " keeps its blanks in the expected message.
    for (const char* text : {"nan", "NaN", "inf", "-inf", " Infinity ", "1e400"}) {
      SCOPED_TRACE(std::string(key) + "=" + text);
      try {
        read_accountant_settings(lookup_in({{key, text}}));
        ADD_FAILURE() << "accepted";
      } catch (const ConfigError& e) {
        EXPECT_EQ(std::string(e.what()), std::string(key) + " must be a finite number; got '" + text + "'");
      }
    }
  }
}

TEST(AccountantSettings, FiniteDecimalsAreRead) {
  const AccountantSettings s = read_accountant_settings(lookup_in({{"ZARN_ACCOUNTANT_QTY_TOLERANCE", "1e-6"},
                                                                   {"ZARN_ACCOUNTANT_STARTING_EQUITY_USDT", " 500 "},
                                                                   {"ZARN_ACCOUNTANT_NET_EXTERNAL_FLOW_USDT", "-2.5"}}));
  EXPECT_EQ(s.ACCOUNTANT_QTY_TOLERANCE, 0.000001);
  EXPECT_EQ(s.ACCOUNTANT_STARTING_EQUITY, 500.0);
  EXPECT_EQ(s.ACCOUNTANT_NET_EXTERNAL_FLOW, -2.5);
}

// The first failing setting in table order is the one reported.
TEST(AccountantSettings, FirstFailureInTableOrderIsReported) {
  try {
    // std::map sorts the net-flow key before the starting-equity key, so a reader that walked the
    // map would report the other setting and fail here.
    read_accountant_settings(lookup_in(
        {{"ZARN_ACCOUNTANT_NET_EXTERNAL_FLOW_USDT", "nan"}, {"ZARN_ACCOUNTANT_STARTING_EQUITY_USDT", "inf"}}));
    ADD_FAILURE() << "accepted";
  } catch (const ConfigError& e) {
    EXPECT_EQ(std::string(e.what()), "ZARN_ACCOUNTANT_STARTING_EQUITY_USDT must be a finite number; got 'inf'");
  }
}

TEST(AccountantSettings, BuiltProgramStopsBeforeAnyFolder) {
  for (const char* key : kDecimalKeys) {
    SCOPED_TRACE(key);
    // A new pair of folders per key, so what one round leaves behind cannot decide the next.
    TempDir dir;
    const fs::path home = dir.path() / "home";
    const fs::path work = dir.path() / "work";
    fs::create_directories(home);
    fs::create_directories(work);
    ProcessSpec spec;
    spec.program = ZARNER_BIN;
    spec.env = base_env(home, {{key, "nan"}});
    spec.cwd = work;
    spec.timeout_seconds = 30;
    const ProcessResult r = run_process(spec);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(key) + " must be a finite number; got 'nan'\n");
    EXPECT_FALSE(fs::exists(home / ".zarner"));
    EXPECT_TRUE(fs::is_empty(work));
  }
}

}  // namespace
}  // namespace zarner::test
