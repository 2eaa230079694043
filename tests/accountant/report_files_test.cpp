// The JSON report and the snapshot CSV: golden files compared byte for byte,
// the text forms of the JSON writer, the replacement of the report, and a CSV
// left empty or cut off by a crash.
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "accountant/equity_snapshot.h"
#include "accountant/report_json.h"
#include "accountant/snapshot_csv.h"
#include "accountant_fixture.h"
#include "common/csv_writer.h"

namespace zarner::test {
namespace {

namespace fs = std::filesystem;

// Takes snapshots through take_snapshot with a scripted client and compares the report and CSV it
// leaves on disk with golden files, or with the text that json_text and snapshot_csv_row give for
// the same report. Two tests skip the disk and put single values through those two functions to
// pin how numbers and strings are spelled. The client's balances and the hand-moved clock carry
// over from first_snapshot to second_snapshot, so the golden files match only when the two run in
// that order.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// U+1F600 (a surrogate pair in JSON) and U+00C9, in UTF-8.
const std::string kOddSymbol = "\xF0\x9F\x98\x80\xC3\x89-USDT";

// ZARNER_SOURCE_DIR is fixed at build time, so the expected text comes from the source tree, not
// from the test's own folder.
std::string golden(const std::string& name) {
  return read_file(fs::path(ZARNER_SOURCE_DIR) / "tests" / "accountant" / "golden" / name);
}

class ReportFiles : public AccountantTest {
 protected:
  // Set before any snapshot is taken, so both golden files depend on a flow of -12.5.
  ReportFiles() { s().ACCOUNTANT_NET_EXTERNAL_FLOW = -12.5; }

  // An empty account with no managed rows: whole zeros beside decimal zeros.
  SnapshotReport first_snapshot() {
    // Both pairs get a holding while no row is passed, so nothing local stands against either
    // coin. The second coin's name is kOddSymbol without its -USDT ending.
    client_.total = {{"BTC", 0.00000001}, {"\xF0\x9F\x98\x80\xC3\x89", 2.5}};
    return take_snapshot(client_, db(), {"BTC-USDT", kOddSymbol}, {});
  }
  // An hour later, with the pair's lot in the rows.
  SnapshotReport second_snapshot() {
    // One hour in microseconds is 3,600,000,000, more than a 32-bit int holds, hence the LL.
    utc_micros_ += 3600LL * 1000000;
    client_.equity = 250.0;
    client_.free["USDT"] = 100.0;
    // Equal to the 0.0015 in the row below, so BTC agrees this time. Only BTC is overwritten: the
    // odd coin keeps its 2.5 from the first snapshot.
    client_.total["BTC"] = 0.0015;
    return take_snapshot(client_, db(), {"BTC-USDT", kOddSymbol}, {SummaryRow{"BTC-USDT", 0.0015, 90.0, 1, 97.5}});
  }

  // The names in the test folder other than the store's own files.
  std::set<std::string> files_beside_the_store() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(report_path()).parent_path())) {
      const std::string name = entry.path().filename().string();
      // Matching on the prefix also skips the companion files SQLite may put next to a database,
      // such as zarner.db-wal or zarner.db-journal.
      if (!name.starts_with("zarner.db")) names.insert(name);
    }
    return names;
  }

  BalanceClient client_;
};

TEST_F(ReportFiles, GoldenReportAndCsv) {
  first_snapshot();
  // Read before the second snapshot, which replaces this file.
  EXPECT_EQ(read_file(report_path()), golden("snapshot_report.json"));
  const SnapshotReport second = second_snapshot();
  // Unlike the report, the CSV grows: the golden file has the rows of both snapshots.
  EXPECT_EQ(read_file(csv_path()), golden("snapshots.csv"));
  // The report holds only the latest snapshot.
  EXPECT_EQ(read_file(report_path()), json_text(report_to_json(second)));
  // A temporary file left behind by either write would show up here as a third name.
  EXPECT_EQ(files_beside_the_store(), (std::set<std::string>{"report.json", "snapshots.csv"}));
}

TEST_F(ReportFiles, EmptyAuditListIsOneLine) {
  take_snapshot(client_, db(), {}, {});
  const std::string text = read_file(report_path());
  // The neighbouring key is part of the match, so this pins the line ends, the indent and the key
  // order around the empty list as well.
  EXPECT_NE(text.find("\r\n  \"symbol_audits\": [],\r\n  \"timestamp_utc\""), std::string::npos) << text;
  // With no symbol audited the score is a full 100. The comma ends the match, so a value such as
  // 100.01 would not pass.
  EXPECT_NE(text.find("\"integrity_score\": 100.0,"), std::string::npos) << text;
}

TEST_F(ReportFiles, JsonTextForms) {
  using nlohmann::json;
  struct Case {
    const char* name;
    // Text holding a NUL is built with its length, since a plain literal would end there and
    // "a\0b" would arrive as "a".
    json value;
    const char* text;
  };
  // A surrogate pair is worked out from the code point less 0x10000: U+1F600 leaves 0xF600, whose
  // upper bits 0x3D give d83d and whose lower ten bits 0x200 give de00. Each byte of an overlong
  // or surrogate encoding becomes its own fffd, so five bytes give five. The literal "a\xFF"
  // "b\xC3" is split because b is a hex digit and would otherwise join the escape before it.
  const Case cases[] = {
      {"quote, backslash and the short escapes", "a\"b\\c\nd\re\tf\bg\fh", R"("a\"b\\c\nd\re\tf\bg\fh")"},
      {"other control characters and DEL", std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
      {"NUL", std::string("a\0b", 3), R"("a\u0000b")"},
      {"two-byte and three-byte characters", "\xC3\xA9\xE2\x80\x94", R"("\u00e9\u2014")"},
      {"above U+FFFF as a surrogate pair", "\xF0\x9F\x98\x80", R"("\ud83d\ude00")"},
      {"highest code point", "\xF4\x8F\xBF\xBF", R"("\udbff\udfff")"},
      {"bytes that are not UTF-8", "a\xFF" "b\xC3", R"("a\ufffdb\ufffd")"},
      {"overlong and surrogate encodings", "\xC0\xAF\xED\xA0\x80", R"("\ufffd\ufffd\ufffd\ufffd\ufffd")"},
      {"plain ASCII stays", "BTC-USDT /~", R"("BTC-USDT /~")"},
      {"whole number", std::int64_t{-3}, "-3"},
      {"decimal forms", json::array({0.0, -0.0, 100.0, 0.5, 1e-05, 1e16, 0.0001, 123456.789}),
       "[\r\n  0.0,\r\n  -0.0,\r\n  100.0,\r\n  0.5,\r\n  1e-05,\r\n  1e+16,\r\n  0.0001,\r\n  123456.789\r\n]"},
      {"not a number and infinities", json::array({kNan, kInf, -kInf}), "[\r\n  NaN,\r\n  Infinity,\r\n  -Infinity\r\n]"},
      {"empty object and array", json{{"a", json::object()}, {"b", json::array()}},
       "{\r\n  \"a\": {},\r\n  \"b\": []\r\n}"},
      {"keys in code-point order, nested indents", json{{"b", json::array({json{{"y", 1}, {"x", true}}})}, {"a", nullptr}, {"\xC3\xA9", 1}, {"Z", 2}},
       "{\r\n  \"Z\": 2,\r\n  \"a\": null,\r\n  \"b\": [\r\n    {\r\n      \"x\": true,\r\n      \"y\": 1\r\n    }\r\n  ],\r\n"
       "  \"\\u00e9\": 1\r\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_text(c.value), c.text);
  }
}

TEST_F(ReportFiles, CsvNumberForms) {
  SnapshotReport r;
  r.timestamp_utc = "2026-01-02T03:04:05+00:00";
  // The CSV spells these nan, inf and -inf, where the JSON report has NaN, Infinity and -Infinity.
  r.total_equity_usdt = kNan;
  r.cash_usdt = kInf;
  r.managed_value_usdt = -kInf;
  // The field remembers whether it was given a whole or a decimal zero: this one is written 0, the
  // double in the next field 0.0.
  r.managed_cost_usdt = std::int64_t{0};
  r.managed_unrealized_usdt = 0.0;
  r.unexplained_equity_gap_usdt = 0.00000001;
  r.integrity_score = 100.0;
  r.healthy_symbols = 3;
  r.audited_symbols = 3;
  // The four 0.0 between 1e-08 and 100.0 are columns this test leaves at their defaults.
  EXPECT_EQ(snapshot_csv_row(r),
            "2026-01-02T03:04:05+00:00,nan,inf,-inf,0,0.0,1e-08,0.0,0.0,0.0,0.0,100.0,3,3\r\n");
}

TEST_F(ReportFiles, ReportReplacesTheOldOneWhole) {
  // Written over in place, a shorter new report would leave some of these characters behind its
  // end.
  write_file(report_path(), std::string(5000, '#'));
  take_snapshot(client_, db(), {}, {});
  const std::string text = read_file(report_path());
  EXPECT_EQ(text.front(), '{');
  // The text stops at the closing brace, with no line end after it.
  EXPECT_EQ(text.substr(text.size() - 4), "0\r\n}");
  EXPECT_EQ(text.find('#'), std::string::npos);
}

TEST_F(ReportFiles, ReportPathThatIsAFolderFailsAndLeavesNoTemporaryFile) {
  // A folder under the report's name lets the snapshot get as far as putting the report in place,
  // and fail there.
  fs::create_directory(report_path());
  EXPECT_THROW(take_snapshot(client_, db(), {}, {}), FileError);
  EXPECT_TRUE(fs::is_directory(report_path()));
  // The one name left is the folder itself.
  EXPECT_EQ(files_beside_the_store(), (std::set<std::string>{"report.json"}));
  // The report is written before the CSV, so a report that fails keeps the row from being added.
  EXPECT_FALSE(fs::exists(csv_path()));
}

TEST_F(ReportFiles, CsvLeftEmptyOrCutOffByACrash) {
  const std::string header = csv_row(snapshot_csv_columns());
  struct Case {
    const char* name;
    std::optional<std::string> before;  // the file's content, or no file
    std::string kept;                   // what stands before the new row afterwards
  };
  // The cut-off row lacks its line end. Without the added \r\n the new row would run on from
  // "1.0,2" and both would be lost; with it, the stump stays a short line of its own.
  const Case cases[] = {
      {"missing file gets the header", std::nullopt, header},
      {"empty file gets the header", "", header},
      {"cut-off row is ended first", header + "2026-01-01T00:00:00+00:00,1.0,2",
       header + "2026-01-01T00:00:00+00:00,1.0,2\r\n"},
      {"whole rows stay as they are", header + "2026-01-01T00:00:00+00:00,1.0\r\n",
       header + "2026-01-01T00:00:00+00:00,1.0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the row added by the case before; removing a file that is not there is no error,
    // which the first case relies on.
    fs::remove(csv_path());
    if (c.before) write_file(csv_path(), *c.before);
    const SnapshotReport r = take_snapshot(client_, db(), {}, {});
    EXPECT_EQ(read_file(csv_path()), c.kept + snapshot_csv_row(r));
  }
}

}  // namespace
}  // namespace zarner::test
