// The scan benchmark as a process: a malformed or out-of-range argument is
// refused with one usage line and exit status 2 before anything starts, a
// failure after the checks is one line and exit status 1, and a short run
// prints finite figures.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace zarner::test {
namespace {

const std::string kUsage = "usage: scan_bench [SCANS] [HISTORY]: ";
const std::string kScansRule = "SCANS must be a whole number from 11 to 100000";
const std::string kHistoryRule = "HISTORY must be a whole number from 0 to 1000000";

std::string refused(const std::string& rule, const std::string& shown) { return rule + ", not \"" + shown + "\""; }

// Runs the benchmark. With `no_temp` its temporary folder does not exist, so
// whatever gets past the argument checks fails at once: an exit status of 2
// then shows that the checks came before anything was started.
ProcessResult run_bench(const std::vector<std::string>& args, bool no_temp = true) {
  TempDir home;
  std::map<std::string, std::string> extra;
  if (no_temp) extra["TMPDIR"] = (home.path() / "missing").string();
  return run_process({SCAN_BENCH_BIN, args, base_env(home.path(), extra), home.path(), 120});
}

struct Arguments {
  std::vector<std::string> args;
  std::string complaint;  // the usage line's text after "usage: ...: "
};

void PrintTo(const Arguments& a, std::ostream* os) {
  *os << "scan_bench";
  for (const auto& arg : a.args) *os << " '" << arg << "'";
}

class RefusedArguments : public testing::TestWithParam<Arguments> {};

TEST_P(RefusedArguments, OneUsageLineAndStatus2BeforeAnythingRuns) {
  ProcessResult r = run_bench(GetParam().args);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kUsage + GetParam().complaint + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    EveryBadForm, RefusedArguments,
    testing::Values(
        Arguments{{"abc"}, refused(kScansRule, "abc")}, Arguments{{"10"}, refused(kScansRule, "10")},
        Arguments{{"0"}, refused(kScansRule, "0")}, Arguments{{"-1"}, refused(kScansRule, "-1")},
        Arguments{{"+50"}, refused(kScansRule, "+50")}, Arguments{{" 50"}, refused(kScansRule, " 50")},
        Arguments{{"50 "}, refused(kScansRule, "50 ")}, Arguments{{"1e3"}, refused(kScansRule, "1e3")},
        Arguments{{"0x10"}, refused(kScansRule, "0x10")}, Arguments{{"50.0"}, refused(kScansRule, "50.0")},
        Arguments{{""}, refused(kScansRule, "")}, Arguments{{"100001"}, refused(kScansRule, "100001")},
        // 2^32 + 11 and 2^64 + 11: a reading that wraps would take them for 11.
        Arguments{{"4294967307"}, refused(kScansRule, "4294967307")},
        Arguments{{"18446744073709551627"}, refused(kScansRule, "18446744073709551627")},
        Arguments{{"50\n"}, refused(kScansRule, "50\\x0a")},
        Arguments{{"\"50\""}, refused(kScansRule, "\\\"50\\\"")},
        Arguments{{"50", "-1"}, refused(kHistoryRule, "-1")}, Arguments{{"50", "-0"}, refused(kHistoryRule, "-0")},
        Arguments{{"50", "+0"}, refused(kHistoryRule, "+0")},
        Arguments{{"50", "1000001"}, refused(kHistoryRule, "1000001")},
        Arguments{{"50", "4294967296"}, refused(kHistoryRule, "4294967296")},
        Arguments{{"50", "2.5"}, refused(kHistoryRule, "2.5")}, Arguments{{"50", ""}, refused(kHistoryRule, "")},
        Arguments{{"50", "many"}, refused(kHistoryRule, "many")},
        Arguments{{"50", "0", "0"}, "takes at most two arguments, not 3"}));

class AcceptedArguments : public testing::TestWithParam<std::vector<std::string>> {};

// The bounds themselves pass the checks: the run then stops at its first step,
// the missing temporary folder, with one line and status 1.
TEST_P(AcceptedArguments, PassTheChecksAndAFailureAfterThemIsOneLine) {
  ProcessResult r = run_bench(GetParam());
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("scan_bench: ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Bounds, AcceptedArguments,
                         testing::Values(std::vector<std::string>{}, std::vector<std::string>{"11"},
                                         std::vector<std::string>{"11", "0"},
                                         std::vector<std::string>{"100000", "1000000"},
                                         std::vector<std::string>{"0050", "007"}));

TEST(ScanBench, AShortRunPrintsFiniteFiguresForBothCases) {
  ProcessResult r = run_bench({"60", "0"}, false);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::istringstream lines(r.out);
  std::vector<std::string> figures;
  for (std::string line; std::getline(lines, line);) figures.push_back(line);
  ASSERT_EQ(figures.size(), 3u) << r.out;
  EXPECT_EQ(figures[0], "60 scans per run, history of 0 trades");
  for (size_t i = 1; i < figures.size(); ++i) {
    EXPECT_NE(figures[i].find("  connections 1  peak RSS "), std::string::npos) << figures[i];
    for (const char* bad : {"nan", "inf", "-"}) EXPECT_EQ(figures[i].find(bad), std::string::npos) << figures[i];
  }
}

}  // namespace
}  // namespace zarner::test
