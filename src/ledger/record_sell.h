// Booking an executed sale: the sold quantity is taken out of the pair's open
// lots, cheapest entry first (newer lot first among equal prices), with its
// cost basis; a SELL trade row, the pair's keys and a SELL ledger line.
#pragma once

#include <string>

#include "ledger/pending_order.h"

namespace zarner {

// `price`, `qty_to_sell` and `usdt_value` must be finite and above 0
// (BookingError otherwise, before the store is touched). The lot changes, the
// trade row, last_sell_ts and the re-anchored (or removed) last_buy_price are
// written in one transaction; the console line and the ledger line follow the
// commit. A non-empty `settled_order_id` makes it the live booking of that
// exchange order: inside the same transaction it is refused (BookingError,
// nothing written) when the pair has a trade booked under that id already,
// and it removes the pair's pending order.
void record_sell(const std::string& symbol, double price, double qty_to_sell, double usdt_value,
                 const std::string& reason, const std::string& settled_order_id = "");

}  // namespace zarner
