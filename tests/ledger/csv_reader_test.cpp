// The CSV reader on small texts: quoting, doubled quotes, line breaks inside
// quotes, the three row ends, blank lines, and the texts it refuses.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "common/errors.h"
#include "ledger/csv_reader.h"

namespace zarner {
namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows read_all(const std::string& text) {
  std::istringstream in(text);
  CsvReader reader(in);
  Rows rows;
  while (auto row = reader.next_row()) rows.push_back(*row);
  return rows;
}

TEST(CsvReader, ReadsTheLedgerDialect) {
  struct Case {
    const char* name;
    std::string text;
    Rows rows;
  };
  const std::vector<Case> cases = {
      {"plain rows with CR LF", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
      {"LF and CR row ends", "a,b\n1,2\r3,4", {{"a", "b"}, {"1", "2"}, {"3", "4"}}},
      {"empty fields", ",x,,\r\n", {{"", "x", "", ""}}},
      {"quoted comma and doubled quotes", "\"a,b\",\"say \"\"hi\"\"\",\"\"\r\n",
       {{"a,b", "say \"hi\"", ""}}},
      {"line breaks inside quotes", "r,\"one\r\ntwo\nthree\"\r\nnext,row\r\n",
       {{"r", "one\r\ntwo\nthree"}, {"next", "row"}}},
      {"blank lines are no rows", "\r\na\r\n\r\n\nb\r\n\r\n", {{"a"}, {"b"}}},
      {"an empty quoted field is a row", "\"\"\r\n", {{""}}},
      {"a quote inside an unquoted field stays", "5\" pipe,x\r\n", {{"5\" pipe", "x"}}},
      {"text after a closing quote is kept", "\"ab\"cd,e\r\n", {{"abcd", "e"}}},
      {"UTF-8 and a byte-order mark are kept", "\xEF\xBB\xBFname,\xE2\x82\xAC\r\n",
       {{"\xEF\xBB\xBFname", "\xE2\x82\xAC"}}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_all(c.text), c.rows);
  }
}

TEST(CsvReader, RefusesBrokenTextAfterTheGoodRows) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"quote never closed", "a,b\r\n1,\"open\r\n2,3\r\n"},
      {"stray continuation byte", "a,b\r\n1,\x80\r\n"},
      {"overlong form", "a,b\r\n1,\xC0\xAF\r\n"},
      {"truncated sequence before a comma", "a,b\r\n\xE2\x82,x\r\n"},
      {"encoded surrogate", "a,b\r\n\xED\xA0\x80\r\n"},
      // The file's bytes decide, not the field after its quotes are taken off.
      {"a lead byte cut off by a closing quote", "a,b\r\n\"\xC3\"\xA9\r\n"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    std::istringstream in(text);
    CsvReader reader(in);
    EXPECT_EQ(reader.next_row(), (std::vector<std::string>{"a", "b"}));
    EXPECT_THROW(reader.next_row(), ParseError);
  }
}

// The reader takes the stream in blocks of 64 KiB; a row, a quoted field, a
// doubled quote or a CR LF that a block boundary splits reads as any other.
TEST(CsvReader, RowsReadTheSameWhereverABlockEnds) {
  const std::string tail = "\"q,\"\"x\"\"\",\"\"\r\nplain,\"a\r\nb\"z\rlast\n";
  const Rows tail_rows = {{"q,\"x\"", ""}, {"plain", "a\r\nbz"}, {"last"}};
  for (std::size_t filler = 65536 - 24; filler <= 65536 + 2; ++filler) {
    SCOPED_TRACE(filler);
    Rows expected = {{std::string(filler, 'f')}};
    expected.insert(expected.end(), tail_rows.begin(), tail_rows.end());
    EXPECT_EQ(read_all(std::string(filler, 'f') + "\r\n" + tail), expected);
  }

  // A field of several blocks, with doubled quotes and line breaks throughout.
  std::string long_text;
  for (int i = 0; i < 40000; ++i) long_text += "ab\"\"\r\n";
  std::string quoted;
  for (char c : long_text) quoted += c == '"' ? "\"\"" : std::string(1, c);
  EXPECT_EQ(read_all("h,\"" + quoted + "\"\r\nnext\r\n"), (Rows{{"h", long_text}, {"next"}}));
}

// A stream that serves `text` and then fails, as a file on a broken disk does.
class FailingSource : public std::streambuf {
 public:
  explicit FailingSource(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  int_type underflow() override { throw std::runtime_error("read error"); }

 private:
  std::string text_;
};

TEST(CsvReader, AFailingStreamRaisesAfterTheRowsReadBeforeIt) {
  struct Case {
    const char* name;
    std::string text;
    Rows rows;
  };
  const std::vector<Case> cases = {
      {"failure after whole rows", "a,b\r\nc\r\n", {{"a", "b"}, {"c"}}},
      {"failure inside a row", "a,b\r\nc,d", {{"a", "b"}}},
      {"failure inside a quoted field", "a\n\"b\r\n", {{"a"}}},
      {"failure at once", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingSource source(c.text);
    std::istream in(&source);
    CsvReader reader(in);
    Rows rows;
    try {
      while (auto row = reader.next_row()) rows.push_back(*row);
      ADD_FAILURE() << "the failure was taken for the end";
    } catch (const FileError&) {
    }
    EXPECT_EQ(rows, c.rows);
  }
}

TEST(CsvTable, LooksFieldsUpByHeaderName) {
  std::istringstream in("symbol,action,pnl_usdt\r\nBTC-USDT,SELL,1.5,extra\r\nETH-USDT\r\n");
  CsvTable table(in);
  ASSERT_TRUE(table.next());
  EXPECT_EQ(table.field("action"), "SELL");
  EXPECT_EQ(table.field("pnl_usdt"), "1.5");
  EXPECT_EQ(table.field("reason"), std::nullopt);
  ASSERT_TRUE(table.next());
  EXPECT_EQ(table.field("symbol"), "ETH-USDT");
  EXPECT_EQ(table.field("action"), std::nullopt);  // a short row lacks the column
  EXPECT_FALSE(table.next());

  std::istringstream empty("");
  CsvTable none(empty);
  EXPECT_FALSE(none.next());

  // A repeated name stands for its last column; a row too short for it lacks it.
  std::istringstream twice("a,b,a\r\n1,2,3\r\n1,2\r\n");
  CsvTable repeated(twice);
  ASSERT_TRUE(repeated.next());
  EXPECT_EQ(repeated.field("a"), "3");
  ASSERT_TRUE(repeated.next());
  EXPECT_EQ(repeated.field("a"), std::nullopt);
  EXPECT_EQ(repeated.field("b"), "2");
}

}  // namespace
}  // namespace zarner
