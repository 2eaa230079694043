// Neither the pullback first room nor a later room compares the price with its
// level here: that test belongs to the buy-settlement guard, so with the guard
// switched off those rooms are granted at any price.
#include "strategy/buy_decision.h"

#include <cmath>
#include <optional>
#include <vector>

#include "common/number_text.h"
#include "common/parse_rules.h"
#include "common/settings.h"
#include "ledger/inventory.h"
#include "ledger/store.h"
#include "strategy/buy_settlement_guard.h"
#include "strategy/indicators.h"
#include "strategy/numeric_helpers.h"
#include "strategy/order_sizing.h"

namespace zarner {
namespace {

// Decides whether a pair may buy one more layer, with the first failed check giving the reason for
// a refusal. A pair without holdings goes to the pullback or the scout entry, a pair with holdings
// to the later-room path. Pullback and later rooms work out a price level and leave the timing to
// the settlement guard, while the scout entry looks only at indicators. Asking is not free of
// effects: the first-entry high and the guard's progress are stored between scans, even when the
// answer is a refusal.
Decision refuse(std::string reason) { return {false, std::move(reason), 0.0}; }

// The level `pct` percent (by magnitude) below `price`.
double level_below(double price, double pct) { return price * (1.0 - std::fabs(pct) / 100.0); }

// The highest price of the current cycle (the span since the last sell),
// restarted when the cycle changed or the stored high is unusable.
double first_entry_high(const std::string& symbol, double price) {
  const std::string high_key = pair_key(symbol, "first_entry_high_price");
  const std::string cycle_key = pair_key(symbol, "first_entry_high_cycle");
  const std::optional<std::string> last_sell = get_state(pair_key(symbol, "last_sell_ts"));
  // A booked sale changes last_sell_ts and so starts a new cycle; a pair without one stays in the
  // cycle "fresh".
  const std::string current_cycle = last_sell && !last_sell->empty() ? *last_sell : "fresh";
  const std::optional<std::string> stored_cycle = get_state(cycle_key);
  const std::optional<double> high = _safe_float(get_state(high_key));
  if (stored_cycle != current_cycle || !high || *high <= 0) {
    // The high is written before the cycle mark, each in its own transaction. If the second write
    // fails after a cycle change, the old mark remains and the next call restarts the high again.
    set_state(high_key, plain_number(price));
    set_state(cycle_key, current_cycle);
    return price;
  }
  // Within a cycle the high only rises: with 100 stored, a price of 104 stores 104, while 97
  // leaves 100 in place.
  if (price > *high) {
    set_state(high_key, plain_number(price));
    return price;
  }
  return *high;
}

Decision pullback_first_room(OKXClient& client, const std::string& symbol, const Indicators& ind,
                             double buy_usdt) {
  const double high = first_entry_high(symbol, ind.price);
  // A high of 200 with a pullback of 1.5 percent gives a level of 197.
  const double first_threshold = level_below(high, settings().FIRST_ENTRY_PULLBACK_PCT);
  const double touched_price = latest_1m_low(client, symbol, ind.price);
  // With the guard on and a level of 197, a touched price of 198 waits, and 196 starts the timer
  // but still refuses. A later grant clears the guard's keys, so the next room needs a fresh
  // touch.
  GuardAnswer guard = buy_settlement_wait(symbol, ind, touched_price, first_threshold);
  if (guard.wait) return refuse(std::move(guard.reason));
  return {true, "first_room_low_timer_clear", buy_usdt};
}

Decision scout_first_room(const Indicators& ind, double buy_usdt) {
  std::vector<std::string> reasons;
  // Either signal is enough, and both are named when both hold. An absent RSI or band counts as no
  // signal.
  if (ind.rsi && *ind.rsi <= settings().ENTRY_RSI_MAX) reasons.push_back("first_layer_rsi=" + fixed(*ind.rsi, 2));
  if (settings().BUY_IF_BELOW_LOWER_BB && ind.bb_lower && ind.price <= *ind.bb_lower) {
    reasons.push_back("first_layer_below_lower_bb");
  }
  if (reasons.empty()) return refuse("waiting_first_entry_signal");
  std::string joined = reasons[0];
  for (std::size_t i = 1; i < reasons.size(); ++i) joined += "|" + reasons[i];
  return {true, joined, buy_usdt};
}

Decision later_room(OKXClient& client, const std::string& symbol, const Indicators& ind,
                    const std::optional<std::string>& last_buy, double buy_usdt) {
  if (!last_buy || last_buy->empty()) return refuse("missing_last_buy_anchor");
  const double anchor = parse_decimal(*last_buy, pair_key(symbol, "last_buy_price"));
  const double next_threshold = level_below(anchor, settings().BUY_DROP_FROM_LAST_BUY_PCT);
  const double touched_price = latest_1m_low(client, symbol, ind.price);
  GuardAnswer guard = buy_settlement_wait(symbol, ind, touched_price, next_threshold);
  if (guard.wait) return refuse(std::move(guard.reason));
  // No change, -0.0 included, reads 0.00 rather than -0.00.
  double drop = pct_change(anchor, ind.price).value_or(0.0);
  // -0.0 compares equal to 0.0, so this assignment changes nothing but the sign.
  if (drop == 0.0) drop = 0.0;
  return {true, "next_layer_settled_from_last=" + fixed(drop, 2) + "%", buy_usdt};
}

}  // namespace

Decision should_buy(OKXClient& client, const std::string& symbol, const Indicators& ind, const Inventory& inv) {
  const Settings& s = settings();
  const double buy_usdt = compute_buy_usdt(client, symbol, inv);
  const double max_coin_usdt = coin_cap_usdt(client, symbol);
  if (coin_silenced(symbol)) return refuse("coin_silenced");
  if (inv.layers >= s.MAX_LAYERS_PER_COIN) return refuse("max_layers");
  if (buy_usdt < s.MIN_BUY_USDT) return refuse("max_coin_wallet_pct");
  // The small tolerance keeps floating-point rounding from refusing an exact fit, such as a cost
  // of 80 plus a buy of 20 under a cap of 100.
  if (inv.cost + buy_usdt > max_coin_usdt + 0.000001) return refuse("max_coin_wallet_pct");
  // Elapsed time is in whole seconds, cut off: with a limit of 60, 59.9 seconds still refuses and
  // 60 passes.
  if (seconds_since_iso(get_state(pair_key(symbol, "last_buy_ts"))) < s.MIN_SECONDS_BETWEEN_BUYS) {
    return refuse("buy_cooldown");
  }
  const std::optional<std::string> last_buy = get_state(pair_key(symbol, "last_buy_price"));
  // The held quantity, not the layer count, separates a first entry from a later room.
  if (inv.qty <= 0) {
    if (s.FIRST_ENTRY_PULLBACK_PCT > 0) return pullback_first_room(client, symbol, ind, buy_usdt);
    return scout_first_room(ind, buy_usdt);
  }
  return later_room(client, symbol, ind, last_buy, buy_usdt);
}

bool coin_silenced(const std::string& /*symbol*/) { return false; }

void maybe_silence_coin(const std::string& /*symbol*/, const Inventory& /*inv*/, double /*price*/) {}

}  // namespace zarner
