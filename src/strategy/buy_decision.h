// The buy decision: whether the pair takes one more layer (room) now and for
// how many USDT, after the pair's limits, the buy cooldown and the room logic
// (scout or pullback first entry, later rooms below the last buy price).
#pragma once

#include <string>

#include "strategy/decision.h"

namespace zarner {

class OKXClient;
struct Indicators;
struct Inventory;

// A grant carries the layer amount of the order sizing; a refusal 0.0.
Decision should_buy(OKXClient& client, const std::string& symbol, const Indicators& ind, const Inventory& inv);

// Coin silencing is off: false for every pair, nothing read or written.
bool coin_silenced(const std::string& symbol);

// The scan's silence hook: does nothing.
void maybe_silence_coin(const std::string& symbol, const Inventory& inv, double price);

}  // namespace zarner
