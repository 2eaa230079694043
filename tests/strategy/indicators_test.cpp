// The RSI and Bollinger calculations over hand-computed close series, and the
// indicators record built from a scripted ticker and candle list.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "strategy/indicators.h"
#include "strategy_fixture.h"

namespace zarner {
namespace {

using std::nullopt;
using std::optional;
using test::ScriptedClient;

// Feeds short series to calc_rsi and calc_bb, then checks how indicators() combines them with a
// ticker price. Closes run oldest first and the calculations use only a window at the newest end;
// with too few closes the figure is absent, not estimated. Doubles are compared exactly, so even a
// reordered sum may fail a test. ramp includes its end value and needs a negative step to descend.
std::vector<double> ramp(double from, double to, double step = 1.0) {
  std::vector<double> out;
  for (double v = from; step > 0 ? v <= to : v >= to; v += step) out.push_back(v);
  return out;
}

// Seven rises of 2 and seven falls of 1: plain means 1.0 and 0.5.
const std::vector<double> kZigzag = {100, 102, 101, 103, 102, 104, 103, 105, 104, 106, 105, 107, 106, 108, 107};

std::vector<double> prefixed(std::vector<double> head, const std::vector<double>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Fifteen closes hold 14 changes. The zigzag gains 7 x 2 / 14 = 1.0 and loses 7 x 1 / 14 = 0.5 on
// average, a ratio of 2, so the RSI is 100 - 100 / (1 + 2). A window without falls gives 100, a
// flat one included, which avoids dividing by a zero loss.
TEST(CalcRsi, PlainMeansOverTheLastFifteenCloses) {
  struct Case {
    std::string name;
    std::vector<double> closes;
    optional<double> expected;
  };
  const std::vector<Case> cases = {
      {"zigzag", kZigzag, 100.0 - 100.0 / 3.0},
      // A crash before the window: Wilder smoothing would carry it into the
      // result; the plain window does not see it.
      {"crash before the window", prefixed({200, 120}, kZigzag), 100.0 - 100.0 / 3.0},
      {"rises after earlier falls", prefixed({100, 90, 80, 70, 60}, ramp(61, 75)), 100.0},
      {"rising", ramp(1, 15), 100.0},
      {"flat window", std::vector<double>(15, 42.0), 100.0},
      {"falling", ramp(15, 1, -1), 0.0},
      {"fourteen closes", ramp(1, 14), nullopt},
      {"empty", {}, nullopt},
  };
  for (const Case& c : cases) {
    const optional<double> rsi = calc_rsi(c.closes, 14);
    ASSERT_EQ(rsi.has_value(), c.expected.has_value()) << c.name;
    if (rsi) {
      EXPECT_EQ(*rsi, *c.expected) << c.name;
    }
  }
}

// The bands lie two deviations from the mean: for 1 to 20, 10.5 + 2 x 5.766 = 22.03. With 21
// closes the 1 drops out, and the mean of 2 to 21 is 11.5.
TEST(CalcBb, PopulationDeviationOverTheLastTwentyCloses) {
  struct Case {
    std::string name;
    std::vector<double> closes;
    Bands expected;
  };
  const std::vector<Case> cases = {
      // Population deviation 5.766281297335398; the sample one (5.916...)
      // would give an upper band of 22.33.
      {"one to twenty", ramp(1, 20), {10.5, 22.032562594670797, -1.0325625946707966}},
      {"oldest drops out", ramp(1, 21), {11.5, 23.032562594670797, -0.032562594670796585}},
      {"equal closes", std::vector<double>(25, 7.25), {7.25, 7.25, 7.25}},
      {"nineteen closes", ramp(1, 19), {}},
  };
  for (const Case& c : cases) {
    const Bands bands = calc_bb(c.closes, 20);
    // Presence is asserted before a value is read, since reading an empty optional is undefined;
    // the three bands come and go together.
    ASSERT_EQ(bands.middle.has_value(), c.expected.middle.has_value()) << c.name;
    ASSERT_EQ(bands.upper.has_value(), bands.middle.has_value()) << c.name;
    ASSERT_EQ(bands.lower.has_value(), bands.middle.has_value()) << c.name;
    if (!bands.middle) continue;
    EXPECT_EQ(*bands.middle, *c.expected.middle) << c.name;
    EXPECT_EQ(*bands.upper, *c.expected.upper) << c.name;
    EXPECT_EQ(*bands.lower, *c.expected.lower) << c.name;
  }
}

TEST(Indicators, FieldsByNumberOfCloses) {
  struct Case {
    std::size_t n;
    optional<double> change_5m, change_15m;
    bool rsi, bands;
  };
  // closes are 100, 101, ... oldest first, and the newest is the ticker's 200.
  const std::vector<Case> cases = {
      {1, nullopt, nullopt, false, false},
      {5, nullopt, nullopt, false, false},
      {6, 100.0, nullopt, false, false},                // from the oldest close, 100
      {15, (200 - 109.0) / 109.0 * 100, nullopt, true, false},
      {16, (200 - 110.0) / 110.0 * 100, 100.0, true, false},
      {19, (200 - 113.0) / 113.0 * 100, (200 - 103.0) / 103.0 * 100, true, false},
      {20, (200 - 114.0) / 114.0 * 100, (200 - 104.0) / 104.0 * 100, true, true},
      {80, (200 - 174.0) / 174.0 * 100, (200 - 164.0) / 164.0 * 100, true, true},
  };
  for (const Case& c : cases) {
    ScriptedClient client;
    client.price = 200.0;
    for (std::size_t i = 0; i + 1 < c.n; ++i) client.closes.push_back(100.0 + static_cast<double>(i));
    client.closes.push_back(200.0);
    const Indicators ind = indicators(client, "ETH-USDT");
    EXPECT_EQ(ind.price, 200.0) << c.n;
    EXPECT_EQ(ind.change_5m, c.change_5m) << c.n;
    EXPECT_EQ(ind.change_15m, c.change_15m) << c.n;
    EXPECT_EQ(ind.rsi.has_value(), c.rsi) << c.n;
    EXPECT_EQ(ind.bb_middle.has_value(), c.bands) << c.n;
    EXPECT_EQ(client.calls, (std::vector<std::string>{"ticker ETH-USDT", "candles ETH-USDT 1m 80"})) << c.n;
  }
}

TEST(Indicators, TickerPriceIsNotAppendedToTheCloses) {
  ScriptedClient client;
  client.closes = ramp(1, 80);
  client.price = 76.5;  // below the newest close: appended, it would be a fall
  const Indicators ind = indicators(client, "BTC-USDT");
  EXPECT_EQ(ind.rsi, 100.0);
  EXPECT_EQ(ind.bb_middle, 70.5);  // mean of 61..80
}

TEST(Indicators, ZeroCloseAtTheChangePositionMakesOnlyThatChangeAbsent) {
  ScriptedClient client;
  client.closes = ramp(101, 120);
  client.closes[14] = 0.0;  // the sixth-newest of 20
  client.closes.back() = 100.0;  // the ticker's price
  client.price = 100.0;
  const Indicators ind = indicators(client, "ETH-USDT");
  EXPECT_EQ(ind.change_5m, nullopt);
  EXPECT_EQ(ind.change_15m, (100.0 - 105.0) / 105.0 * 100);
  EXPECT_TRUE(ind.rsi.has_value());
  EXPECT_TRUE(ind.bb_middle.has_value());
}

// The newest one-minute close is the last trade, read a moment apart from
// the ticker: a ticker more than 5% away from it is a bogus quote.
TEST(Indicators, ATickerFarFromTheNewestCloseFailsTheCall) {
  struct Case {
    double price;
    std::vector<double> closes;  // oldest first
    std::string error;           // "" when the call gives a record
  };
  const std::string far = "OKX ticker of SOL-USDT has an implausible last ";
  const std::vector<Case> cases = {
      {0.0001, ramp(101, 120), far + "0.0001: the newest 1m close is 120.0"},
      {127.2, ramp(101, 120), far + "127.2: the newest 1m close is 120.0"},  // 6% above
      {112.8, ramp(101, 120), far + "112.8: the newest 1m close is 120.0"},  // 6% below
      {124.8, ramp(101, 120), ""},                                           // 4% above
      {115.2, ramp(101, 120), ""},                                           // 4% below
      {225.0, ramp(101, 120), far + "225.0: the newest 1m close is 120.0"},  // 1.875x
      // The newest close counts, not an older one nor the mean.
      {0.59, prefixed(ramp(101, 119), {0.6}), ""},
      {100.0, prefixed(ramp(101, 119), {0.6}), far + "100.0: the newest 1m close is 0.6"},
      {120.0, prefixed(ramp(101, 119), {0.0}), far + "120.0: the newest 1m close is 0.0"},
      // No candle row: nothing to check the ticker against, so no record.
      {0.0001, {}, "OKX 1m candles of SOL-USDT hold no usable row: the ticker cannot be checked against a close"},
      {120.0, {}, "OKX 1m candles of SOL-USDT hold no usable row: the ticker cannot be checked against a close"},
  };
  for (const Case& c : cases) {
    ScriptedClient client;
    client.price = c.price;
    client.closes = c.closes;
    std::string error;
    try {
      EXPECT_EQ(indicators(client, "SOL-USDT").price, c.price);
    } catch (const ExchangeError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.price;
    EXPECT_EQ(client.exchange_calls(), 2) << c.price;
  }
}

// The ticker is asked first, so its error reaches the caller before candles are requested.
TEST(Indicators, FailingTickerFailsWithoutACandleRequest) {
  ScriptedClient client;
  client.fail_ticker = true;
  EXPECT_THROW(indicators(client, "ETH-USDT"), ExchangeError);
  EXPECT_EQ(client.candle_calls, 0);
}

}  // namespace
}  // namespace zarner
