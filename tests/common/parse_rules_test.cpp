// The settings parse rules, with exactly the acceptance of the settings table.
#include "common/parse_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"

namespace zarner {
namespace {

// Checks the rules that turn a settings text into a decimal, a whole number, a switch, a trimmed
// word or a list of pairs. The two number parsers throw ParseError for a text they refuse, whereas
// the switches read a text outside their words as off and the list drops blank items. The last
// test repeats the trimming checks with white space beyond ASCII.
struct DecimalCase {
  const char* text;
  std::optional<double> value;  // nullopt: must fail
};

TEST(ParseDecimal, AcceptsExactlyTheDecimalForms) {
  const double inf = std::numeric_limits<double>::infinity();
  // An underscore is allowed only between two digits: 1_000 is read, while 1__0, _1, 1_ and 1._5
  // are refused. A value beyond the range of a double becomes infinity instead of an error, as
  // 1e400 shows. Hexadecimal forms are refused, even though strtod would take them.
  const DecimalCase cases[] = {
      {"5", 5.0},       {" 5 ", 5.0},       {"\t5\n", 5.0},   {"-1.50", -1.5},  {"+2.0", 2.0},
      {".5", 0.5},      {"5.", 5.0},        {"1e3", 1000.0},  {"1E-2", 0.01},   {"2.5e+1", 25.0},
      {"1_000", 1000.0}, {"1_000.000_1", 1000.0001}, {"inf", inf}, {"-Infinity", -inf}, {"INF", inf},
      {"1e400", inf},   {"-1e400", -inf},   {"0.00000001", 1e-8},
      {"", std::nullopt},       {"   ", std::nullopt},     {"5 USDT", std::nullopt}, {"5,", std::nullopt},
      {"0x10", std::nullopt},   {"0x1p3", std::nullopt},   {".", std::nullopt},      {"e5", std::nullopt},
      {"1e", std::nullopt},     {"1__0", std::nullopt},    {"_1", std::nullopt},     {"1_", std::nullopt},
      {"1._5", std::nullopt},   {"--1", std::nullopt},     {"1.2.3", std::nullopt},  {"infinit", std::nullopt},
      {"5 5", std::nullopt},    {"nan5", std::nullopt},    {"1,5", std::nullopt},
  };
  for (const auto& c : cases) {
    // This asks whether a value is expected at all, not whether it is nonzero.
    if (c.value) {
      EXPECT_EQ(parse_decimal(c.text), *c.value) << '"' << c.text << '"';
    } else {
      EXPECT_THROW(parse_decimal(c.text), ParseError) << '"' << c.text << '"';
    }
  }
  // NaN cannot stand in the table, because EXPECT_EQ on two NaNs fails.
  EXPECT_TRUE(std::isnan(parse_decimal("NaN")));
  EXPECT_TRUE(std::isnan(parse_decimal(" -nan ")));
}

struct WholeCase {
  const char* text;
  std::optional<std::int64_t> value;
};

TEST(ParseWhole, AcceptsOnlySignedDecimalDigits) {
  // Both ends of the 64-bit range are read, and one above the maximum is an error, not a wrapped
  // value. A leading zero does not mean octal, so 007 is 7. 20.0 and 1e3 are refused although
  // their values are whole.
  const WholeCase cases[] = {
      {"20", 20},
      {" 20 ", 20},
      {"-5", -5},
      {"+7", 7},
      {"007", 7},
      {"1_000", 1000},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"20.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"5 s", std::nullopt},
      {"1__0", std::nullopt},
      {"-", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.value) {
      EXPECT_EQ(parse_whole(c.text), *c.value) << '"' << c.text << '"';
    } else {
      EXPECT_THROW(parse_whole(c.text), ParseError) << '"' << c.text << '"';
    }
  }
}

// parse_switch does not report a bad text: a typo or a stray blank simply reads as off. So " true"
// is off here, although the number rules would trim it.
TEST(ParseSwitch, TheFiveWordsInAnyCaseButUntrimmed) {
  for (const char* on : {"y", "true", "1", "on", "yes", "TRUE", "Yes", "ON", "Y"}) {
    EXPECT_TRUE(parse_switch(on)) << on;
  }
  for (const char* off : {"", "false", "0", "no", " true", "true ", "t", "yes!", "2"}) {
    EXPECT_FALSE(parse_switch(off)) << '"' << off << '"';
  }
  EXPECT_TRUE(parse_strict_switch("true"));
  EXPECT_TRUE(parse_strict_switch("True"));
  // The strict switch does not take the other on words, so a setting moved from one rule to the
  // other changes its meaning for "1" or "yes".
  for (const char* off : {"1", "yes", "on", "y", " true", ""}) {
    EXPECT_FALSE(parse_strict_switch(off)) << '"' << off << '"';
  }
}

TEST(ParseText, TrimmedLowerAndPairList) {
  EXPECT_EQ(parse_trimmed_lower("  Percent \t"), "percent");
  EXPECT_EQ(parse_trimmed_lower("LIMITED"), "limited");
  using List = std::vector<std::string>;
  EXPECT_EQ(parse_pair_list("btc-usdt"), List{"BTC-USDT"});
  // The text splits at its commas into three items; two are blank and fall away, and the first is
  // trimmed and put in upper case.
  EXPECT_EQ(parse_pair_list(" eth-usdt , , "), List{"ETH-USDT"});
  EXPECT_EQ(parse_pair_list(","), List{});
  EXPECT_EQ(parse_pair_list("   "), List{});
  EXPECT_EQ(parse_pair_list(""), List{});
  // Order and duplicates are kept, so a caller that needs unique pairs must see to it. The extra
  // parentheses stop the macro from splitting its arguments at the commas in the braces.
  EXPECT_EQ(parse_pair_list("a-usdt,b-usdt,a-usdt"), (List{"A-USDT", "B-USDT", "A-USDT"}));
}

// Every non-ASCII white-space character of Unicode, as UTF-8.
const char* const kUnicodeSpaces[] = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

TEST(ParseRules, UnicodeWhiteSpaceIsWhiteSpaceWhereTheRulesTrim) {
  using List = std::vector<std::string>;
  for (const std::string space : kUnicodeSpaces) {
    const std::string around = space + " " + space;  // mixed with ASCII blanks
    // These characters take two or three bytes in UTF-8, so trimming has to remove whole
    // sequences; a bytewise isspace would leave them in place.
    EXPECT_EQ(parse_decimal("5" + space), 5.0) << space;
    EXPECT_EQ(parse_decimal(around + "-1.5" + around), -1.5) << space;
    EXPECT_EQ(parse_whole("20" + space), 20) << space;
    EXPECT_EQ(parse_whole(space + "+7"), 7) << space;
    EXPECT_EQ(parse_trimmed_lower(space + "Percent" + around), "percent") << space;
    EXPECT_EQ(parse_pair_list("btc-usdt" + space), List{"BTC-USDT"}) << space;
    EXPECT_EQ(parse_pair_list(space + "eth-usdt" + space + "," + around), List{"ETH-USDT"}) << space;
    // A text of nothing but white space is an empty list, not a list with an empty name, while the
    // number parsers below refuse the same kind of text.
    EXPECT_EQ(parse_pair_list(around), List{}) << space;
    // Only at the ends: inside a number it is no digit.
    EXPECT_THROW(parse_decimal("5" + space + "5"), ParseError) << space;
    EXPECT_THROW(parse_decimal(space), ParseError) << space;
    EXPECT_THROW(parse_whole(space), ParseError) << space;
    // The switches are never trimmed.
    EXPECT_FALSE(parse_switch("yes" + space)) << space;
    EXPECT_FALSE(parse_strict_switch(space + "true")) << space;
  }
  // Characters that merely look blank, and broken UTF-8, are not white space.
  for (const std::string other : {"\u200B", "\uFEFF", "\xA0", "\xC2", "\xE2\x80"}) {
    // The foreign bytes stay part of the text: the number is refused, and the pair name keeps them
    // unchanged at its end.
    EXPECT_THROW(parse_decimal("5" + other), ParseError) << other;
    EXPECT_EQ(parse_pair_list("btc-usdt" + other), List{"BTC-USDT" + other});
  }
  // A no-break space byte pair split by another byte is two foreign bytes.
  EXPECT_THROW(parse_decimal("5\xC2 \xA0"), ParseError);
}

}  // namespace
}  // namespace zarner
