// The one UTF-8 decoder: what a character is, at the edges of the rules, and
// that its users (the ledger's CSV reader, the peer-text quoting and the
// accountant's JSON report) agree on which bytes are one.
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "accountant/report_json.h"
#include "common/errors.h"
#include "exchange/display_text.h"
#include "exchange/peer_text.h"
#include "ledger/csv_reader.h"

namespace zarner {
namespace {

// Runs one table of byte strings through the decoder, the validator and the encoder, then through
// four users of the same rules. A row with a length above 0 must decode to its code and encode
// back to the same bytes, and a row with length 0 must be refused. The last test wraps the rows in
// ASCII and takes valid_utf8 as the verdict that the small helpers, one per user, have to match.
struct Case {
  const char* name;
  std::string bytes;
  std::size_t length;  // of the character at 0; 0: none there
  char32_t code;
};

const std::vector<Case>& cases() {
  // Built on the first call and shared by both tests that loop over it. The NUL row needs the
  // counted constructor, since a plain literal would end at its first zero byte and give an empty
  // string.
  static const std::vector<Case> table = {
      {"ASCII", "A", 1, U'A'},
      {"NUL", std::string(1, '\0'), 1, 0},
      {"DEL", "\x7F", 1, 0x7F},
      {"smallest two-byte", "\xC2\x80", 2, 0x80},
      {"largest two-byte", "\xDF\xBF", 2, 0x7FF},
      {"smallest three-byte", "\xE0\xA0\x80", 3, 0x800},
      {"euro", "\xE2\x82\xAC", 3, 0x20AC},
      {"last before the surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
      {"first after the surrogates", "\xEE\x80\x80", 3, 0xE000},
      {"largest three-byte", "\xEF\xBF\xBF", 3, 0xFFFF},
      {"smallest four-byte", "\xF0\x90\x80\x80", 4, 0x10000},
      {"emoji", "\xF0\x9F\x98\x80", 4, 0x1F600},
      {"largest code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"overlong two-byte C0", "\xC0\x80", 0, 0},
      {"overlong two-byte C1", "\xC1\xBF", 0, 0},
      {"overlong three-byte", "\xE0\x9F\xBF", 0, 0},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", 0, 0},
      {"high surrogate", "\xED\xA0\x80", 0, 0},
      {"low surrogate", "\xED\xBF\xBF", 0, 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"lead F5", "\xF5\x80\x80\x80", 0, 0},
      {"byte FF", "\xFF", 0, 0},
      {"lone continuation", "\x80", 0, 0},
      {"cut three-byte", "\xE2\x82", 0, 0},
      {"cut four-byte", "\xF0\x9F\x98", 0, 0},
      {"ASCII where a continuation belongs", "\xE2\x41\xAC", 0, 0},
      {"a lead where a continuation belongs", "\xE2\x82\xE2\x82\xAC", 0, 0},
  };
  return table;
}

TEST(Utf8, DecodesExactlyTheWellFormedCharacters) {
  for (const Case& c : cases()) {
    // Lies above 0x10FFFF, so no row expects it: a decoder that returned a length without writing
    // the code would fail below.
    char32_t code = 0xABCDEF;
    EXPECT_EQ(utf8_char(c.bytes, 0, code), c.length) << c.name;
    if (c.length > 0) {
      EXPECT_EQ(code, c.code) << c.name;
      EXPECT_EQ(valid_utf8(c.bytes), c.length == c.bytes.size()) << c.name;
      std::string encoded;
      EXPECT_TRUE(append_utf8(encoded, c.code)) << c.name;
      EXPECT_EQ(encoded, c.bytes.substr(0, c.length)) << c.name;
    } else {
      EXPECT_FALSE(valid_utf8(c.bytes)) << c.name;
    }
  }
  char32_t code = 0;
  EXPECT_EQ(utf8_char("ab", 2, code), 0u) << "past the end";
  std::string out;
  // A surrogate and the first value past 0x10FFFF are refused, and the empty string afterwards
  // shows that a refusal leaves no partial bytes behind.
  EXPECT_FALSE(append_utf8(out, 0xD800));
  EXPECT_FALSE(append_utf8(out, 0x110000));
  EXPECT_EQ(out, "");
}

TEST(Utf8, ValidatesLongTextsAcrossTheAsciiRuns) {
  const std::string ascii(23, 'a');
  EXPECT_TRUE(valid_utf8(""));
  EXPECT_TRUE(valid_utf8(ascii + "\xE2\x82\xAC" + ascii + "\xF0\x9F\x98\x80"));
  // Runs through 24 offsets, 0 to 23, the last one behind the text, so a bad sequence is met at
  // the start, at the end and after ASCII runs of every length between.
  for (std::size_t at = 0; at <= ascii.size(); ++at) {
    std::string text = ascii;
    text.insert(at, "\xC0\x80");
    EXPECT_FALSE(valid_utf8(text)) << at;
    text = ascii;
    text.insert(at, "\xE2\x82");  // cut short by what follows, or by the end
    EXPECT_FALSE(valid_utf8(text)) << at;
  }
}

// The verdict of each user of the decoder on a text of one case.
bool csv_reader_accepts(const std::string& field) {
  std::istringstream in("x," + field + "\r\n");
  CsvReader reader(in);
  try {
    // Only a ParseError counts as a refusal; another exception escapes and fails the test.
    return reader.next_row().has_value();
  } catch (const ParseError&) {
    return false;
  }
}

// EF BF BD is U+FFFD, the replacement character. No table row contains it, so finding it means
// that bytes were replaced.
bool peer_text_keeps(const std::string& text) { return one_line(text).find("\xEF\xBF\xBD") == std::string::npos; }

bool display_keeps(const std::string& text) {
  return display_text(std::string_view(text)).find("\\x") == std::string::npos;
}

bool report_keeps(const std::string& text) {
  // Searches for the six ASCII characters of the JSON escape, not for the bytes of U+FFFD.
  return json_text(nlohmann::json(text)).find("\\ufffd") == std::string::npos;
}

TEST(Utf8, TheLedgerThePeerTextAndTheReportAgreeOnEveryCase) {
  for (const Case& c : cases()) {
    // Malformed rows carry code 0 too, so without the length test they would all be skipped here.
    if (c.code < 0xA0 && c.length > 0) continue;  // controls are escaped for reasons of their own
    // The z makes a cut sequence end at an ASCII byte instead of at the end of the text.
    const std::string text = "a" + c.bytes + "z";
    const bool valid = valid_utf8(text);
    EXPECT_EQ(csv_reader_accepts(text), valid) << c.name;
    EXPECT_EQ(peer_text_keeps(text), valid) << c.name;
    EXPECT_EQ(display_keeps(text), valid) << c.name;
    EXPECT_EQ(report_keeps(text), valid) << c.name;
  }
}

}  // namespace
}  // namespace zarner
