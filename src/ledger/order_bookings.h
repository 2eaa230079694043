// Which exchange orders the ledger has already booked. A live booking's reason
// ends with ":order=<id>:verified_fill", so the trade rows themselves tell
// whether an order id was booked; no fill may be booked under it twice.
#pragma once

#include <string>

namespace zarner {

// True when a BUY or SELL trade of the pair was booked as the verified fill
// of the exchange order `order_id`.
bool order_booked(const std::string& symbol, const std::string& order_id);

}  // namespace zarner
