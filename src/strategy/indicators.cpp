// The ticker price is not appended to the closes: the newest candle counts as
// the exchange sends it, and the changes compare older closes with the ticker.
// A ticker price far from the newest close of the same call fails the call.
#include "strategy/indicators.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/errors.h"
#include "common/number_text.h"
#include "exchange/okx_client.h"
#include "strategy/numeric_helpers.h"

namespace zarner {
namespace {

// The close `back` candles before the newest (0 = newest), when there is one.
std::optional<double> close_back(const std::vector<double>& closes, std::size_t back) {
  // Checking the size first keeps the unsigned subtraction below from wrapping. Going back 5 needs
  // at least 6 closes.
  if (closes.size() < back + 1) return std::nullopt;
  return closes[closes.size() - 1 - back];
}

// The newest one-minute candle is the current one: its close is the last
// trade, read a moment apart from the ticker. A ticker price more than this
// share above or below it is a bogus quote (or a bogus candle); taken as the
// price, it would drive the dust reset, the buy-settlement guard and the
// decisions.
constexpr double kTickerBand = 0.05;

// Without any candle row there is nothing to check the ticker against, so
// nothing may be decided on it either.
void require_plausible_price(const std::string& symbol, double price, const std::vector<double>& closes) {
  if (closes.empty()) {
    throw ExchangeError("OKX 1m candles of " + symbol +
                        " hold no usable row: the ticker cannot be checked against a close");
  }
  const double newest = closes.back();
  if (price <= newest * (1.0 + kTickerBand) && price >= newest * (1.0 - kTickerBand)) return;
  throw ExchangeError("OKX ticker of " + symbol + " has an implausible last " + plain_number(price) +
                      ": the newest 1m close is " + plain_number(newest));
}

}  // namespace

Indicators indicators(OKXClient& client, const std::string& symbol) {
  const double price = client.last_price(symbol);
  const std::vector<CandleRow> rows = client.candles(symbol, "1m", 80);
  std::vector<double> closes;
  closes.reserve(rows.size());
  for (const CandleRow& row : rows) closes.push_back(row.close);
  require_plausible_price(symbol, price, closes);

  const Bands bands = calc_bb(closes, 20);
  return Indicators{price,
                    pct_change(close_back(closes, 5), price),
                    pct_change(close_back(closes, 15), price),
                    calc_rsi(closes, 14),
                    bands.middle,
                    bands.upper,
                    bands.lower,
                    closes.back()};
}

std::optional<double> lower_quote(const Indicators& ind) {
  if (!ind.newest_close) return std::nullopt;
  return std::min(ind.price, *ind.newest_close);
}

std::optional<double> higher_quote(const Indicators& ind) {
  if (!ind.newest_close) return std::nullopt;
  return std::max(ind.price, *ind.newest_close);
}

std::optional<double> calc_rsi(const std::vector<double>& vals, int lookback) {
  const auto steps = static_cast<std::size_t>(lookback);
  // The lookback test comes first because a negative value has already turned into a huge unsigned
  // one, and adding 1 could wrap it to 0.
  if (lookback < 1 || vals.size() < steps + 1) return std::nullopt;
  // With 80 values and 14 steps this is index 65, so the last difference is value 79 minus value
  // 78.
  const std::size_t start = vals.size() - (steps + 1);
  double gains = 0.0;
  double losses = 0.0;
  for (std::size_t i = 1; i <= steps; ++i) {
    const double d = vals[start + i] - vals[start + i - 1];
    // Each difference feeds at most one of the two sums, and losses are kept as positive amounts.
    gains += std::max(d, 0.0);
    losses += std::fabs(std::min(d, 0.0));
  }
  const double avg_gain = gains / lookback;
  const double avg_loss = losses / lookback;
  // This also avoids dividing by zero; a completely flat series gives 100 as well.
  if (avg_loss == 0) return 100.0;
  const double rs = avg_gain / avg_loss;
  // A mean gain of 2 and a mean loss of 1 give a ratio of 2 and an RSI of about 66.67.
  return 100.0 - 100.0 / (1.0 + rs);
}

Bands calc_bb(const std::vector<double>& vals, int lookback) {
  const auto m = static_cast<std::size_t>(lookback);
  if (lookback < 1 || vals.size() < m) return {};
  const auto first = vals.end() - static_cast<std::ptrdiff_t>(m);
  double sum = 0.0;
  for (auto it = first; it != vals.end(); ++it) sum += *it;
  const double middle = sum / static_cast<double>(m);
  double squares = 0.0;
  for (auto it = first; it != vals.end(); ++it) squares += (*it - middle) * (*it - middle);
  // Dividing by m, not m - 1, gives the population deviation. Values 1 and 3 with a lookback of 2
  // have mean 2 and deviation 1, so the bands lie at 4 and 0.
  const double sd = std::pow(squares / static_cast<double>(m), 0.5);
  return {middle, middle + 2 * sd, middle - 2 * sd};
}

}  // namespace zarner
