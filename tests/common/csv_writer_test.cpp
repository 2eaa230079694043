// The shared CSV append: quoting, the header rule, and the repair of a file
// that a crash left empty or with a cut-off last row.
#include <gtest/gtest.h>

#include <string>

#include "common/csv_writer.h"
#include "common/errors.h"
#include "support/temp_dir.h"

namespace zarner::test {
namespace {

// Checks csv_row, which quotes fields and ends the row, and append_csv_row, which adds a finished
// row to a file after looking at what the file already holds. The table test writes a starting
// file, appends one row and compares the whole content. Header and rows are passed in with their
// own CR LF.
const std::string kHeader = "a,b\r\n";

TEST(CsvWriter, QuotesOnlyWhatNeedsIt) {
  // Inner quotes are doubled; the empty field stays unquoted, which leaves a comma right before
  // the row end.
  EXPECT_EQ(csv_row({"plain", "with,comma", "say \"hi\"", "two\nlines", ""}),
            "plain,\"with,comma\",\"say \"\"hi\"\"\",\"two\nlines\",\r\n");
}

TEST(CsvWriter, HeaderForAMissingOrEmptyFileAndRowEndForACutOffRow) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file
    std::string after;
  };
  // The repair only appends. In the last case the lone CR stays and a full CR LF follows it,
  // giving \r\r\n.
  const Case cases[] = {
      {"missing", nullptr, kHeader + "1,2\r\n"},
      {"empty, as a crash after the create leaves it", "", kHeader + "1,2\r\n"},
      {"whole rows", "a,b\r\n0,0\r\n", "a,b\r\n0,0\r\n1,2\r\n"},
      {"a cut-off row is ended first", "a,b\r\n0,", "a,b\r\n0,\r\n1,2\r\n"},
      {"a row cut between CR and LF", "a,b\r\n0,0\r", "a,b\r\n0,0\r\r\n1,2\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.file("f.csv");
    if (c.before != nullptr) write_file(path, c.before);
    append_csv_row(path, kHeader, "1,2\r\n", "test file");
    EXPECT_EQ(read_file(path), c.after) << c.name;
  }
}

TEST(CsvWriter, AMissingFolderIsAFileErrorNamingThePath) {
  TempDir dir;
  const std::string path = dir.file("no/such/f.csv");
  try {
    append_csv_row(path, kHeader, "1,2\r\n", "test file");
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot open test file " + path), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace zarner::test
