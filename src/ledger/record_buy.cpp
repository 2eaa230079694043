// One time text per buy: the lot's created_at, the trade's timestamp and
// last_buy_ts are the same text. Rows and keys commit together; the ledger
// line is appended after the commit.
#include "ledger/record_buy.h"

#include <cstdint>

#include "common/clock.h"
#include "common/crash_point.h"
#include "common/number_text.h"
#include "ledger/booking_checks.h"
#include "ledger/order_bookings.h"
#include "ledger/store.h"
#include "ledger/trade_ledger.h"

namespace zarner {
namespace {

constexpr const char* kInsertLot =
    "INSERT INTO zarn_lots(symbol, entry_price, qty, cost_usdt, status, created_at) "
    "VALUES(?,?,?,?, 'OPEN', ?)";
constexpr const char* kInsertBuyTrade =
    "INSERT INTO zarn_trades(symbol, side, price, qty, usdt_value, reason, timestamp_utc) "
    "VALUES(?, 'BUY', ?, ?, ?, ?, ?)";
// With no open lots, SQL gives a count of 0 but NULL for both sums, so the reader has to handle
// NULL.
constexpr const char* kSelectOpenTotals =
    "SELECT COUNT(*), SUM(qty), SUM(cost_usdt) FROM zarn_lots WHERE symbol=? AND status='OPEN'";

struct OpenTotals {
  std::int64_t layer_count = 0;
  double avg_cost = 0.0;
};

// Runs on the caller's connection, so inside the buy's transaction it already sees the lot that
// has just been inserted.
OpenTotals read_open_totals(SqliteDb& db, const std::string& symbol) {
  Statement query = db.prepare(kSelectOpenTotals);
  query.bind_all(symbol);
  OpenTotals totals;
  if (!query.step()) return totals;
  totals.layer_count = query.is_null(0) ? 0 : query.column_int64(0);
  const double total_qty = query.column_optional_double(1).value_or(0.0);
  const double total_cost = query.column_optional_double(2).value_or(0.0);
  // The average is weighted by quantity: lots of 2 for 10 USDT and 1 for 8 USDT give 18 / 3 = 6. A
  // zero quantity gives 0.0 instead of a division by zero.
  totals.avg_cost = total_qty > 0.0 ? total_cost / total_qty : 0.0;
  return totals;
}

}  // namespace

void record_buy(const std::string& symbol, double price, double qty, double usdt,
                const std::string& reason, const std::string& settled_order_id) {
  require_booking_amount("buy", "price", price);
  require_booking_amount("buy", "qty", qty);
  require_booking_amount("buy", "usdt", usdt);
  const std::string now = utc_now_iso();
  // Declared outside the block because the ledger line needs the totals after the connection is
  // closed.
  OpenTotals totals;
  {
    SqliteDb db = open_store();
    // An immediate transaction takes SQLite's write lock at its start, so no other writer can come
    // between the order check and the inserts.
    Transaction tx(db, Transaction::Kind::immediate);
    if (!settled_order_id.empty()) require_order_not_booked(db, symbol, settled_order_id);
    db.run(kInsertLot, symbol, price, qty, usdt, now);
    db.run(kInsertBuyTrade, symbol, price, qty, usdt, reason, now);
    totals = read_open_totals(db, symbol);
    set_state(db, pair_key(symbol, "last_buy_ts"), now);
    set_state(db, pair_key(symbol, "last_buy_price"), plain_number(price));
    // Removed in the booking's own transaction: a failure before the commit keeps the pending
    // order and leaves no booking.
    if (!settled_order_id.empty()) clear_pending_order(db, symbol);
    crash_point(crash_points::kBookingTransaction);
    tx.commit();
  }
  // The booking is already committed here, so an exception from the append does not undo it. The
  // two 0.0 profits are present values and print as 0.0000, not as empty fields.
  log_trade_csv(symbol, "BUY", price, qty, usdt, totals.layer_count, totals.avg_cost, 0.0, 0.0,
                reason);
}

}  // namespace zarner
