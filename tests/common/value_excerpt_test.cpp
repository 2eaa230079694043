// The excerpt of a value that error lines show: at most 300 characters, never
// cutting a UTF-8 sequence apart, and bounded also for bytes that are no UTF-8.
#include "common/value_excerpt.h"

#include <gtest/gtest.h>

#include <string>

#include "common/errors.h"
#include "common/parse_rules.h"

namespace zarner {
namespace {

// Checks how value_excerpt counts and cuts, first directly on pairs of text and expected excerpt,
// then through the messages of the two number parsers. A well-formed sequence counts as one
// character whatever its length, any other byte counts as one by itself, and the dots appear only
// when something was left out.
std::string times(const std::string& piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(ValueExcerpt, AtMost300CharactersAndNoSequenceCutApart) {
  const std::string e_acute = "\xC3\xA9", euro = "\xE2\x82\xAC", grin = "\xF0\x9F\x98\x80";
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  // The rows sit around the limit. With 299 letters before E2 82 the count is 301, so E2 is the
  // 300th and 82 is dropped. With 297 letters before the three surrogate bytes it is exactly 300,
  // so nothing is cut and no dots follow.
  const Case cases[] = {
      {"empty", "", ""},
      {"short", "tiny", "tiny"},
      {"exactly 300", std::string(300, 'x'), std::string(300, 'x')},
      {"301 is cut", std::string(301, 'x'), std::string(300, 'x') + "..."},
      {"10 MB is cut", std::string(10 * 1024 * 1024, 'x'), std::string(300, 'x') + "..."},
      {"300 two-byte characters are 600 bytes, whole", times(e_acute, 300), times(e_acute, 300)},
      {"two-byte characters cut after the 300th", times(e_acute, 400), times(e_acute, 300) + "..."},
      {"three-byte characters", times(euro, 301), times(euro, 300) + "..."},
      {"a four-byte character as the 300th stays whole", std::string(299, 'a') + grin + "bc",
       std::string(299, 'a') + grin + "..."},
      {"a four-byte character as the 301st goes whole", std::string(300, 'a') + grin, std::string(300, 'a') + "..."},
      {"stray continuation bytes count one each", std::string(1000, '\x80'), std::string(300, '\x80') + "..."},
      {"a cut-off sequence counts by its bytes", std::string(299, 'a') + "\xE2\x82", std::string(299, 'a') + "\xE2..."},
      // Forms that well-formed UTF-8 rules out are no characters: each of
      // their bytes counts one, so the cut may fall between them.
      {"an overlong two-byte form is two bytes", std::string(299, 'a') + "\xC0\xAF", std::string(299, 'a') + "\xC0..."},
      {"an overlong three-byte form is three bytes", std::string(298, 'a') + "\xE0\x80\xAF",
       std::string(298, 'a') + "\xE0\x80..."},
      {"a surrogate is three bytes", std::string(299, 'a') + "\xED\xA0\x80", std::string(299, 'a') + "\xED..."},
      {"past U+10FFFF is four bytes", std::string(299, 'a') + "\xF4\x90\x80\x80",
       std::string(299, 'a') + "\xF4..."},
      {"a surrogate before the cut counts three", std::string(297, 'a') + "\xED\xA0\x80",
       std::string(297, 'a') + "\xED\xA0\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(value_excerpt(c.text), c.shown);
  }
}

TEST(ValueExcerpt, ParseErrorsShowTheExcerptOfTheirText) {
  // The x after the leading digit makes the text invalid for both parsers.
  const std::string huge = "9" + std::string(10 * 1024 * 1024, 'x');
  // The unary plus turns each lambda into a plain function pointer. Without it the two would have
  // different types and the braced list could not be looped over.
  for (auto parse : {+[](const std::string& t) { parse_decimal(t, "ZARN_BUY_USDT"); },
                     +[](const std::string& t) { parse_whole(t, "ZARN_BUY_USDT"); }}) {
    try {
      parse(huge);
      // FAIL leaves the whole test, so the second parser is not tried when the first one accepts
      // the text.
      FAIL() << "no error";
    } catch (const ParseError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("ZARN_BUY_USDT"), std::string::npos) << what;
      // The 9 and 299 x make up the 300 characters. On failure only the start of the message is
      // printed, as an uncut one would be megabytes long.
      EXPECT_NE(what.find(": '9" + std::string(299, 'x') + "...'"), std::string::npos) << what.substr(0, 400);
      // The excerpt, its dots and the two quotes take 305 characters, which leaves at most 94 for
      // the setting's name and the wording.
      EXPECT_LT(what.size(), 400u);
    }
  }
}

}  // namespace
}  // namespace zarner
