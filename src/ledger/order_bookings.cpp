// The suffix is compared exactly (substr, not LIKE): an order id of letters
// and digits can never match a longer or shorter id by accident.
#include "ledger/order_bookings.h"

#include <cstdint>

#include "common/errors.h"
#include "ledger/store.h"

namespace zarner {
namespace {

constexpr const char* kSelectBooked =
    "SELECT 1 FROM zarn_trades WHERE symbol=? AND side IN ('BUY','SELL') AND substr(reason, -?)=? LIMIT 1";

}  // namespace

void require_order_not_booked(SqliteDb& db, const std::string& symbol, const std::string& order_id) {
  const std::string suffix = ":order=" + order_id + ":verified_fill";
  Statement query = db.prepare(kSelectBooked);
  query.bind_all(symbol, static_cast<std::int64_t>(suffix.size()), suffix);
  if (query.step()) {
    throw BookingError("order " + order_id + " of " + symbol + " is already booked; its fill is not booked again");
  }
}

void require_order_not_booked(const std::string& symbol, const std::string& order_id) {
  SqliteDb db = open_store();
  require_order_not_booked(db, symbol, order_id);
}

}  // namespace zarner
