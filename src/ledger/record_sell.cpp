// The open lots are read in consumption order (entry price ascending, newer
// lot first among equal prices) and taken from until the sold quantity is
// used up. Lot changes, the trade row and both keys commit together; the
// re-anchor line and the ledger line follow the commit.
#include "ledger/record_sell.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/clock.h"
#include "common/crash_point.h"
#include "common/console.h"
#include "common/neumaier_sum.h"
#include "common/number_text.h"
#include "ledger/booking_checks.h"
#include "ledger/order_bookings.h"
#include "ledger/store.h"
#include "ledger/trade_ledger.h"

namespace zarner {
namespace {

// What is left of a lot at or below this is closed.
constexpr double kClosingQty = 1e-12;

// consume_lots relies on this order and does no sorting of its own. kSelectLowestEntry repeats it,
// so the anchor is the entry price of the lot the next sale would take first; change both
// together.
constexpr const char* kSelectOpenLots =
    "SELECT id, qty, cost_usdt FROM zarn_lots WHERE symbol=? AND status='OPEN' "
    "ORDER BY entry_price ASC, id DESC";
constexpr const char* kCloseLot = "UPDATE zarn_lots SET status='CLOSED', qty=0, cost_usdt=0 WHERE id=?";
constexpr const char* kReduceLot = "UPDATE zarn_lots SET qty=?, cost_usdt=? WHERE id=?";
constexpr const char* kInsertSellTrade =
    "INSERT INTO zarn_trades(symbol, side, price, qty, usdt_value, reason, timestamp_utc) "
    "VALUES(?, 'SELL', ?, ?, ?, ?, ?)";
constexpr const char* kCountOpenLots =
    "SELECT COUNT(*) FROM zarn_lots WHERE symbol=? AND status='OPEN'";
constexpr const char* kSelectLowestEntry =
    "SELECT entry_price FROM zarn_lots WHERE symbol=? AND status='OPEN' "
    "ORDER BY entry_price ASC, id DESC LIMIT 1";

struct OpenLot {
  std::int64_t id;
  double qty;
  double cost;
};

// Filled inside the transaction and used after the commit for the console and ledger lines. The
// average describes the lots before the sale, the layer count those after it.
struct SaleTotals {
  double cost_basis_sold = 0.0;
  double avg_cost_before = 0.0;
  std::int64_t layer_count_after = 0;
  std::optional<double> next_buy_anchor;
};

// Collects every row before returning, so the SELECT is finished when consume_lots starts updating
// the same table.
std::vector<OpenLot> read_open_lots(SqliteDb& db, const std::string& symbol) {
  std::vector<OpenLot> lots;
  Statement query = db.prepare(kSelectOpenLots);
  query.bind_all(symbol);
  while (query.step()) {
    lots.push_back({query.column_int64(0), query.column_double(1), query.column_double(2)});
  }
  return lots;
}

// Total cost over total quantity, both summed with compensation for rounding. No lots, or a total
// quantity of 0 or less, gives 0.0.
double average_cost(const std::vector<OpenLot>& lots) {
  NeumaierSum qty;
  NeumaierSum cost;
  for (const OpenLot& lot : lots) {
    qty.add(lot.qty);
    cost.add(lot.cost);
  }
  return qty.result() > 0.0 ? cost.result() / qty.result() : 0.0;
}

// Takes `qty_to_sell` out of the lots in their order; returns the cost basis
// of what was taken. A lot holding 0 or less gives nothing and is closed.
double consume_lots(SqliteDb& db, const std::vector<OpenLot>& lots, double qty_to_sell) {
  // Selling 4 from lots of 2 (cost 20) and 3 (cost 36) closes the first and takes 2 from the
  // second, leaving it 1 at cost 12; the basis returned is 20 + 24 = 44. If the lots run out
  // first, the basis covers only what they held.
  double remaining = qty_to_sell;
  double cost_basis_sold = 0.0;
  for (const OpenLot& lot : lots) {
    if (remaining <= 0.0) break;
    const double take = lot.qty > 0.0 ? std::min(remaining, lot.qty) : 0.0;
    cost_basis_sold += lot.qty > 0.0 ? lot.cost * (take / lot.qty) : 0.0;
    const double new_qty = lot.qty - take;
    // The threshold absorbs floating-point residue that would otherwise stay open as a tiny layer.
    // It also keeps the division below valid: a lot that gets there had a quantity above zero.
    if (new_qty <= kClosingQty) {
      db.run(kCloseLot, lot.id);
    } else {
      db.run(kReduceLot, new_qty, lot.cost * (new_qty / lot.qty), lot.id);
    }
    remaining -= take;
  }
  return cost_basis_sold;
}

std::int64_t count_open_lots(SqliteDb& db, const std::string& symbol) {
  Statement query = db.prepare(kCountOpenLots);
  query.bind_all(symbol);
  return query.step() && !query.is_null(0) ? query.column_int64(0) : 0;
}

// Empty when the pair has no open lot left, which tells record_sell to delete last_buy_price.
std::optional<double> lowest_open_entry(SqliteDb& db, const std::string& symbol) {
  Statement query = db.prepare(kSelectLowestEntry);
  query.bind_all(symbol);
  if (!query.step()) return std::nullopt;
  return query.column_double(0);
}

void print_reanchor(const std::string& symbol, double anchor) {
  console_line("  RE-ANCHOR " + symbol + ": last_buy_price=" + fixed(anchor, 10) +
               " from lowest open room");
}

}  // namespace

void record_sell(const std::string& symbol, double price, double qty_to_sell, double usdt_value,
                 const std::string& reason, const std::string& settled_order_id) {
  require_booking_amount("sell", "price", price);
  require_booking_amount("sell", "qty_to_sell", qty_to_sell);
  require_booking_amount("sell", "usdt_value", usdt_value);
  const std::string now = utc_now_iso();
  SaleTotals sale;
  {
    SqliteDb db = open_store();
    Transaction tx(db, Transaction::Kind::immediate);
    if (!settled_order_id.empty()) require_order_not_booked(db, symbol, settled_order_id);
    // Read under the write lock, so the lots cannot change between this snapshot and the updates
    // computed from it.
    const std::vector<OpenLot> lots = read_open_lots(db, symbol);
    sale.avg_cost_before = average_cost(lots);
    sale.cost_basis_sold = consume_lots(db, lots, qty_to_sell);
    db.run(kInsertSellTrade, symbol, price, qty_to_sell, usdt_value, reason, now);
    // This count and the anchor query must follow consume_lots: on the same connection they see
    // its uncommitted updates and so describe what is left.
    sale.layer_count_after = count_open_lots(db, symbol);
    sale.next_buy_anchor = lowest_open_entry(db, symbol);
    set_state(db, pair_key(symbol, "last_sell_ts"), now);
    // The anchor moves to the cheapest remaining lot: with entries 90, 95 and 100 and the 90 lot
    // sold out, last_buy_price becomes 95.
    if (sale.next_buy_anchor) {
      set_state(db, pair_key(symbol, "last_buy_price"), plain_number(*sale.next_buy_anchor));
    } else {
      delete_state(db, pair_key(symbol, "last_buy_price"));
    }
    if (!settled_order_id.empty()) clear_pending_order(db, symbol);
    crash_point(crash_points::kBookingTransaction);
    tx.commit();
  }
  // Printed from the saved value once the commit has succeeded, so a rolled-back sale never
  // announces a new anchor.
  if (sale.next_buy_anchor) print_reanchor(symbol, *sale.next_buy_anchor);
  const double pnl_usdt = usdt_value - sale.cost_basis_sold;
  // Profit is relative to the cost of the sold part: 50 USDT received on a basis of 44 is 6 USDT,
  // or about 13.64 percent. A zero basis reports 0 percent, while pnl_usdt is then the whole sale
  // value.
  const double pnl_pct = sale.cost_basis_sold > 0.0 ? pnl_usdt / sale.cost_basis_sold * 100.0 : 0.0;
  log_trade_csv(symbol, "SELL", price, qty_to_sell, usdt_value, sale.layer_count_after,
                sale.avg_cost_before, pnl_pct, pnl_usdt, reason);
}

}  // namespace zarner
