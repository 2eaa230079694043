// The per-pair status line of every scan: a status word, the open value and
// unrealised profit, and the next-buy, rent and rescue price levels.
#pragma once

#include <string>

#include "ledger/inventory.h"
#include "strategy/indicators.h"

namespace zarner {

// SCOUTING, READY_RENT, HARD_FULL or HOLDING for the inventory and its gain
// in percent over the average cost.
std::string status_word(const Inventory& inv, double pnl);

// Works out every part first, then prints the one line; a store error while
// reading the price anchor propagates and nothing is printed.
void print_status_line(const std::string& symbol, const Indicators& ind, const Inventory& inv,
                       double pnl);

}  // namespace zarner
