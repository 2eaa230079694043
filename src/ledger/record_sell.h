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
// commit. PendingRecord::clear removes the pair's pending order in the same
// transaction: the live booking that settles it.
void record_sell(const std::string& symbol, double price, double qty_to_sell, double usdt_value,
                 const std::string& reason, PendingRecord pending = PendingRecord::keep);

}  // namespace zarner
