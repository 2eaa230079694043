// The three price levels of a pair shown on its status line: where a normal
// extra layer becomes eligible, where the average cost earns the rent, and
// the rescue depth below the average. No decision reads them.
#pragma once

#include <optional>
#include <string>

#include "ledger/inventory.h"

namespace zarner {

// The larger of the last buy price less BUY_DROP_FROM_LAST_BUY_PCT and the
// average less BUY_DROP_FROM_AVG_PCT (magnitudes); absent without open
// quantity, with a cost at or below DUST_BASE_USDT, or without a candidate.
std::optional<double> next_buy_price(const std::string& symbol, const Inventory& inv);

// The average raised by RENT_PROFIT_PCT; absent when the average is not above 0.
std::optional<double> rent_price(const Inventory& inv);

// The average lowered by |RESCUE_TRIGGER_BELOW_AVG_PCT|; absent when the
// average is not above 0.
std::optional<double> rescue_price(const Inventory& inv);

}  // namespace zarner
