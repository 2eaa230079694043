// One pair's market picture for one scan: the ticker price, the 5- and
// 15-minute changes, the 14-step RSI and the 20-close Bollinger bands, all
// from one-minute closes; and the two calculations behind it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zarner {

class OKXClient;

struct Indicators {
  double price;
  std::optional<double> change_5m;
  std::optional<double> change_15m;
  std::optional<double> rsi;
  std::optional<double> bb_middle;
  std::optional<double> bb_upper;
  std::optional<double> bb_lower;
  // The newest one-minute close read with the ticker: a second quote of the
  // same moment, which a sale must agree with too.
  std::optional<double> newest_close = std::nullopt;

  bool operator==(const Indicators&) const = default;
};

// The three Bollinger values, all present or all absent.
struct Bands {
  std::optional<double> middle;
  std::optional<double> upper;
  std::optional<double> lower;

  bool operator==(const Bands&) const = default;
};

// The lower and the higher of the ticker price and the newest one-minute
// close: a level is reached from below (a lot's profit target) only at the
// lower, from above (a lot worth no more than dust) only at the higher, so
// that both quotes of the scan agree. Absent without a close.
std::optional<double> lower_quote(const Indicators& ind);
std::optional<double> higher_quote(const Indicators& ind);

// Ticker first, then the last 80 one-minute candles; errors reach the caller.
// Candles without a usable row, or a ticker price more than 5% above or below
// the newest close, fail it.
Indicators indicators(OKXClient& client, const std::string& symbol);

// RSI over the last lookback + 1 values with plain means of gains and losses
// (no smoothing with earlier values); 100.0 when nothing fell; absent when too short.
std::optional<double> calc_rsi(const std::vector<double>& vals, int lookback = 14);

// Mean of the last lookback values plus and minus two population deviations;
// absent when too short.
Bands calc_bb(const std::vector<double>& vals, int lookback = 20);

}  // namespace zarner
