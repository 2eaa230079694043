// Booking an executed buy: a new open lot and a BUY trade row, the pair's
// last_buy_ts and last_buy_price keys, then a BUY line in the trade ledger.
#pragma once

#include <string>

#include "ledger/pending_order.h"

namespace zarner {

// `price` per coin, `qty` bought and `usdt` spent must be finite and above 0
// (BookingError otherwise, before the store is touched). The lot, the trade
// row and both keys are written in one transaction; the ledger line follows
// the commit. A non-empty `settled_order_id` makes it the live booking of that
// exchange order: inside the same transaction it is refused (BookingError,
// nothing written) when the pair has a trade booked under that id already,
// and it removes the pair's pending order.
void record_buy(const std::string& symbol, double price, double qty, double usdt,
                const std::string& reason, const std::string& settled_order_id = "");

}  // namespace zarner
