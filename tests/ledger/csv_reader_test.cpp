// The CSV reader on small texts: quoting, doubled quotes, line breaks inside
// quotes, the three row ends, blank lines, and the texts it refuses.
#include <gtest/gtest.h>

#include <sstream>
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
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    std::istringstream in(text);
    CsvReader reader(in);
    EXPECT_EQ(reader.next_row(), (std::vector<std::string>{"a", "b"}));
    EXPECT_THROW(reader.next_row(), ParseError);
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
}

}  // namespace
}  // namespace zarner
