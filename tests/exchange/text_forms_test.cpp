// The two text forms of the exchange client that need no network: the display
// text of answer documents inside error messages, and the query encoding.
#include <gtest/gtest.h>

#include "exchange/display_text.h"
#include "exchange/form_encoding.h"

namespace zarner {
namespace {

// Pins down two pure text conversions with tables of input and exact output. The first turns
// parsed JSON into the text used in error messages, with True, False and None for the JSON words.
// The second turns ordered pairs into a query string. Other tests compare whole error messages and
// request targets, so a change in either form shows up there too.
TEST(DisplayText, WritesEveryJsonKindInItsFixedForm) {
  struct Case {
    const char* json;
    const char* shown;
  };
  // Strings use single quotes unless they contain one and no double quote. With both kinds
  // present, the single quote is escaped. The number 18446744073709551615 is 2^64 - 1, too large
  // for a signed 64-bit integer.
  const std::vector<Case> cases = {
      {R"({"code":"51000","data":[]})", "{'code': '51000', 'data': []}"},
      // Keys stay in arrival order, not sorted.
      {R"({"msg":"","code":"1","data":[{"sCode":"51008"}]})", "{'msg': '', 'code': '1', 'data': [{'sCode': '51008'}]}"},
      {R"([true,false,null])", "[True, False, None]"},
      {R"({"n":7,"neg":-12,"big":18446744073709551615})", "{'n': 7, 'neg': -12, 'big': 18446744073709551615}"},
      {R"([1.0,0.5,1e-05,2.5e16,-0.0])", "[1.0, 0.5, 1e-05, 2.5e+16, -0.0]"},
      {R"({})", "{}"},
      {R"({"a":{"b":[[]]}})", "{'a': {'b': [[]]}}"},
      {R"("it's")", R"("it's")"},
      {R"("say \"hi\" it's")", R"('say "hi" it\'s')"},
      {R"("a\\b\nc\td\u0001")", R"('a\\b\nc\td\x01')"},
      {R"("Kč €")", "'Kč €'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_text(AnswerDocument::parse(c.json)), c.shown) << c.json;
  }
}

TEST(FormEncoding, EncodesPairsInOrderByteByByte) {
  struct Case {
    QueryMap params;
    const char* query;
  };
  // A space becomes "+", so a real plus sign must become %2B. Characters beyond ASCII are encoded
  // per byte: C3 A9 gives %C3%A9. The last string needs its explicit length, since a zero byte
  // would otherwise end it.
  const std::vector<Case> cases = {
      {{}, ""},
      {{{"instId", "BTC-USDT"}, {"bar", "1m"}, {"limit", "80"}}, "instId=BTC-USDT&bar=1m&limit=80"},
      {{{"limit", "80"}, {"instId", "BTC-USDT"}}, "limit=80&instId=BTC-USDT"},
      {{{"q", "a b/c"}}, "q=a+b%2Fc"},
      {{{"k", "_.-~"}}, "k=_.-~"},
      {{{"k", "a&b=c?d#e+f%g"}}, "k=a%26b%3Dc%3Fd%23e%2Bf%25g"},
      {{{"k", "\xc3\xa9"}, {"x y", ""}}, "k=%C3%A9&x+y="},
      {{{"k", std::string("\0\x7f", 2)}}, "k=%00%7F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form_encode(c.params), c.query) << c.query;
  }
}

}  // namespace
}  // namespace zarner
