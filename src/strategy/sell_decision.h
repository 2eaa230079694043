// The sell decision: whether one lot of the pair is sold now. A lot is sold
// whole, alone, once its own gain reaches RENT_PROFIT_PCT and its value
// SELL_MIN_USDT; of several, the cheapest (and of equal entries the newest).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "strategy/decision.h"

namespace zarner {

struct Indicators;
struct Inventory;

// The chosen open lot and its figures at the price of the call.
struct SellableLot {
  std::int64_t id = 0;
  double entry_price = 0.0;
  double qty = 0.0;
  double cost_usdt = 0.0;
  double value = 0.0;
  double profit_pct = 0.0;
  double profit_usdt = 0.0;

  bool operator==(const SellableLot&) const = default;
};

// A grant carries the chosen lot's whole remaining quantity; a refusal 0.0.
// The lots are judged at the lower of the ticker price and the newest
// one-minute close of `ind`; without a close no lot is sold.
Decision should_sell(const std::string& symbol, const Indicators& ind, const Inventory& inv);

// The first open lot of the pair, by entry price ascending and id descending,
// that qualifies at `price`; absent when none does. A lot column that is not a
// number fails with StoreError once its row's turn comes.
std::optional<SellableLot> profitable_lot_to_sell(const std::string& symbol, double price);

}  // namespace zarner
