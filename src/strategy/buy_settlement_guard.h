// The buy-settlement guard: a no-new-low timer that holds a room's buy back
// until the price has touched the room's level and has then made no new low
// for BUY_SETTLEMENT_MINUTES. Its memory is four per-pair state keys.
#pragma once

#include <string>
#include <utility>

namespace zarner {

class OKXClient;
struct Indicators;

// The answer of a guard: wait true holds the buy back and reason says why;
// (false, "") lets it pass.
struct GuardAnswer {
  // A constructor rather than member initialisers: GCC 12 at -O3 reports a
  // false maybe-uninitialized for braced lists of such aggregates.
  GuardAnswer(bool wait_ = false, std::string reason_ = {}) : wait(wait_), reason(std::move(reason_)) {}

  bool wait;
  std::string reason;

  bool operator==(const GuardAnswer&) const = default;
};

// `ind` is accepted and not read. Once settling, `threshold` is not looked at.
GuardAnswer buy_settlement_wait(const std::string& symbol, const Indicators& ind, double touched_price,
                                double threshold);

// Deletes the pair's four guard keys.
void clear_buy_settlement_state(const std::string& symbol);

// The lowest low of the pair's last two one-minute candles, never above
// `fallback`; the candle rows carry no low, so this is `fallback`. A failed
// candle request prints a warning and gives `fallback`.
double latest_1m_low(OKXClient& client, const std::string& symbol, double fallback);

}  // namespace zarner
