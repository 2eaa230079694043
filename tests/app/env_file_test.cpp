// The settings-file grammar as a table of small files.
#include "app/env_file.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/platform.h"
#include "support/temp_dir.h"

namespace zarner {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Parses small texts with parse_env_text and loads whole files with apply_env_file. The parser
// sorts lines three ways: entries in file order with duplicates kept, numbers of malformed lines,
// and numbers of lines holding a NUL byte. Loading treats the last two differently: a malformed
// line gives a warning on standard error, while a NUL throws ConfigError before a single variable
// is set. Variables set here stay in the test process's environment afterwards.
struct GrammarCase {
  const char* text;
  Entries entries;
  std::vector<int> malformed;
};

TEST(EnvFile, Grammar) {
  // Single quotes keep their text as it is, double quotes turn escapes such as \n into characters,
  // and # opens a comment after a blank but not inside val#ue. The byte order mark is a literal of
  // its own because the A after it is a hex digit and would join the escape.
  const GrammarCase cases[] = {
      {"A=1\nB=two\n", {{"A", "1"}, {"B", "two"}}, {}},
      {"\xEF\xBB\xBF" "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}, {}},
      {"# comment\n\n   \n  # indented\nA=1", {{"A", "1"}}, {}},
      {"export A=1\n  export   B = 2 ", {{"A", "1"}, {"B", "2"}}, {}},
      {"A='x # y $HOME \\n'", {{"A", "x # y $HOME \\n"}}, {}},
      {"A=\"a\\nb \\\"q\\\" \\\\ \\t\"", {{"A", "a\nb \"q\" \\ \\t"}}, {}},
      {"A=value # comment\nB=val#ue", {{"A", "value"}, {"B", "val#ue"}}, {}},
      {"A='quoted' # comment\nB=\"x\"   ", {{"A", "quoted"}, {"B", "x"}}, {}},
      {"A=${B}\nB=$A", {{"A", "${B}"}, {"B", "$A"}}, {}},
      {"A=\nB=  ", {{"A", ""}, {"B", ""}}, {}},
      {"A=1\nA=2", {{"A", "1"}, {"A", "2"}}, {}},
      {"A=x=y", {{"A", "x=y"}}, {}},
      {"just text\nA=1\n=5\n1A=2\nB='open\nC=\"open\nD='x' y\nE=ok", {{"A", "1"}, {"E", "ok"}}, {1, 3, 4, 5, 6, 7}},
      {"exportA=1", {{"exportA", "1"}}, {}},
  };
  for (const auto& c : cases) {
    EnvFileEntries parsed = parse_env_text(c.text);
    EXPECT_EQ(parsed.entries, c.entries) << c.text;
    EXPECT_EQ(parsed.malformed_lines, c.malformed) << c.text;
  }
}

TEST(EnvFile, ApplyReplacesTheEnvironmentAndLastLineWins) {
  test::TempDir dir;
  // Gives the key a value beforehand, so the check below shows the file winning over the
  // environment.
  set_env("ZARNER_TEST_KEY", "from-env");
  test::write_file(dir.path() / ".env", "ZARNER_TEST_KEY=first\nZARNER_TEST_KEY=second\nZARNER_TEST_OTHER='o'\n");
  apply_env_file(dir.path() / ".env");
  EXPECT_EQ(get_env("ZARNER_TEST_KEY"), "second");
  EXPECT_EQ(get_env("ZARNER_TEST_OTHER"), "o");
}

TEST(EnvFile, MalformedLineWarningNeverShowsItsText) {
  test::TempDir dir;
  test::write_file(dir.path() / ".env", "OK=1\nOKX_API_SECRET supersecret\n");
  testing::internal::CaptureStderr();
  apply_env_file(dir.path() / ".env");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("line 2"), std::string::npos) << err;
  EXPECT_EQ(err.find("supersecret"), std::string::npos) << err;
  // With no equals sign nothing tells key from secret, so not even the first word may be shown.
  EXPECT_EQ(err.find("OKX_API_SECRET"), std::string::npos) << err;
}

TEST(EnvFile, LinesHoldingANulByteAreListedApart) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    // The s suffix keeps the bytes after a NUL; a plain C string would end there.
    std::string text;
    Entries entries;
    // Such a line appears only here, neither as an entry nor as malformed, and a comment line
    // counts too.
    std::vector<int> nul;
  };
  // In the UTF-16 case, \0001 is a NUL followed by the digit 1, as an octal escape takes at most
  // three digits.
  const Case cases[] = {
      {"in a value", "A=1\nOKX_API_SECRET=abc\0def\nB=2\n"s, {{"A", "1"}, {"B", "2"}}, {2}},
      {"in a quoted value", "A='x\0y'\n"s, {}, {1}},
      {"in a key", "A\0B=1\n"s, {}, {1}},
      {"in a comment", "# note\0\nA=1\n"s, {{"A", "1"}}, {1}},
      {"a file saved as UTF-16", "A\0=\0001\0\n\0B\0=\0002\0"s, {}, {1, 2}},
      {"none", "A=1\n"s, {{"A", "1"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvFileEntries parsed = parse_env_text(c.text);
    EXPECT_EQ(parsed.entries, c.entries);
    EXPECT_EQ(parsed.nul_lines, c.nul);
    EXPECT_TRUE(parsed.malformed_lines.empty());
  }
}

TEST(EnvFile, ANulByteEndsTheLoadNamingTheLineAndSetsNothing) {
  test::TempDir dir;
  set_env("ZARNER_TEST_NUL", "before");
  // The length is 22 bytes for the first line and 28 for the second, NUL included.
  const std::string text("ZARNER_TEST_NUL=after\nOKX_API_SECRET=super\0secret\n", 50);
  test::write_file(dir.path() / ".env", text);
  try {
    apply_env_file(dir.path() / ".env");
    FAIL() << "no error";
  } catch (const ConfigError& e) {
    EXPECT_EQ(std::string(e.what()), "settings file " + (dir.path() / ".env").string() +
                                         " line 2 holds a NUL byte, which would cut its value short");
  }
  EXPECT_EQ(get_env("ZARNER_TEST_NUL"), "before");
}

}  // namespace
}  // namespace zarner
