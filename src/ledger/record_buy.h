// Booking an executed buy: a new open lot and a BUY trade row, the pair's
// last_buy_ts and last_buy_price keys, then a BUY line in the trade ledger.
#pragma once

#include <string>

#include "ledger/pending_order.h"

namespace zarner {

// `price` per coin, `qty` bought and `usdt` spent must be finite and above 0
// (BookingError otherwise, before the store is touched). The lot, the trade
// row and both keys are written in one transaction; the ledger line follows
// the commit. PendingRecord::clear removes the pair's pending order in the
// same transaction: the live booking that settles it.
void record_buy(const std::string& symbol, double price, double qty, double usdt,
                const std::string& reason, PendingRecord pending = PendingRecord::keep);

}  // namespace zarner
