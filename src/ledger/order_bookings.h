// Which exchange orders the ledger has already booked. A live booking's reason
// ends with ":order=<id>:verified_fill", so the trade rows themselves tell
// whether an order id was booked; no fill may be booked under it twice.
#pragma once

#include <string>

#include "common/sqlite_db.h"

namespace zarner {

// Throws BookingError when a BUY or SELL trade of the pair was booked as the
// verified fill of the exchange order `order_id`. The booking runs it inside
// its own write transaction, so that of two bookings of one order id (two
// writers on one store) only the first can commit; the other form opens a
// connection of its own, for a look before the booking begins.
void require_order_not_booked(SqliteDb& db, const std::string& symbol, const std::string& order_id);
void require_order_not_booked(const std::string& symbol, const std::string& order_id);

}  // namespace zarner
