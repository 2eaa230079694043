// A quantity within the tolerance counts as none, and two quantities that
// differ by no more than it count as equal. The lot changes, the RECONCILE row
// and (for a zero balance) the removal of the pair's trading keys commit
// together, so a failure leaves the pair as it was.
#include "ledger/reconciliation.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <vector>

#include "common/clock.h"
#include "common/console.h"
#include "common/errors.h"
#include "common/number_text.h"
#include "common/settings.h"
#include "exchange/okx_client.h"
#include "ledger/inventory.h"
#include "ledger/pending_order.h"
#include "ledger/store.h"

namespace zarner {
namespace {

constexpr const char* kInsertReconcile =
    "INSERT INTO zarn_trades(symbol, side, price, qty, usdt_value, reason, timestamp_utc) "
    "VALUES(?, 'RECONCILE', 0, ?, 0, ?, ?)";
constexpr const char* kClosePairLots =
    "UPDATE zarn_lots SET status='CLOSED', qty=0, cost_usdt=0 WHERE symbol=? AND status='OPEN'";
constexpr const char* kSelectOpenLots = "SELECT id, qty, cost_usdt FROM zarn_lots WHERE symbol=? AND status='OPEN'";
constexpr const char* kCloseLot = "UPDATE zarn_lots SET status='CLOSED', qty=0, cost_usdt=0 WHERE id=?";
constexpr const char* kResizeLot = "UPDATE zarn_lots SET qty=?, cost_usdt=? WHERE id=?";

// The pair's trading keys that a zero balance makes meaningless, in this order.
constexpr const char* kZeroBalanceKeys[] = {"last_buy_ts",    "last_buy_price", "last_sell_ts",
                                            "last_rescue_ts", "rescue_count",   "silence_until"};

std::string qty10(double value) { return fixed(value, 10); }

// A negative tolerance would count equal quantities as a scale-down and send an
// empty pair into a division by zero; a nan one would make every test false.
double tolerance() {
  const double tol = settings().RECONCILE_QTY_TOLERANCE;
  if (!std::isfinite(tol) || tol < 0.0) {
    throw ConfigError("ZARN_RECONCILE_QTY_TOLERANCE must be a finite number of 0 or more, got " + plain_number(tol));
  }
  return tol;
}

// A balance that is no finite number must never close or resize a lot.
double exchange_quantity(OKXClient& client, const std::string& base) {
  const double balance = client.total_balance(base);
  if (!std::isfinite(balance)) {
    throw ExchangeError("OKX balance of " + base + " is not a finite number: " + plain_number(balance));
  }
  return balance > 0.0 ? balance : 0.0;
}

void remove_ghost_inventory(const std::string& symbol, const std::string& base, double local_qty) {
  const std::string now = utc_now_iso();
  {
    SqliteDb db = open_store();
    Transaction tx(db, Transaction::Kind::immediate);
    db.run(kClosePairLots, symbol);
    db.run(kInsertReconcile, symbol, local_qty, "exchange_balance_zero:ghost_inventory_removed", now);
    for (const char* name : kZeroBalanceKeys) delete_state(db, pair_key(symbol, name));
    tx.commit();
  }
  console_line("[RECONCILE] " + symbol + ": OKX balance is zero; removed " + qty10(local_qty) + " ghost " + base +
               " from local DB");
}

struct LotSize {
  std::int64_t id;
  double qty;
  double cost;
};

std::vector<LotSize> read_open_lots(SqliteDb& db, const std::string& symbol) {
  std::vector<LotSize> lots;
  Statement query = db.prepare(kSelectOpenLots);
  query.bind_all(symbol);
  while (query.step()) lots.push_back({query.column_int64(0), query.column_double(1), query.column_double(2)});
  return lots;
}

// exchange_qty / local_qty; a zero or unreadable local quantity must not put
// inf or nan into the lots.
double scale_ratio(double exchange_qty, double local_qty) {
  const double ratio = local_qty > 0.0 ? exchange_qty / local_qty : NAN;
  if (!std::isfinite(ratio)) {
    throw StoreError("cannot scale the local lots: local quantity " + plain_number(local_qty) +
                     ", exchange quantity " + plain_number(exchange_qty));
  }
  return ratio;
}

void resize_lot(SqliteDb& db, const LotSize& lot, double ratio, double tol) {
  const double new_qty = lot.qty * ratio;
  const double new_cost = lot.cost * ratio;
  if (!std::isfinite(new_qty) || !std::isfinite(new_cost)) {
    throw StoreError("cannot scale lot " + std::to_string(lot.id) + ": its quantity or cost is not a finite number");
  }
  if (new_qty <= tol) {
    db.run(kCloseLot, lot.id);
  } else {
    db.run(kResizeLot, new_qty, new_cost, lot.id);
  }
}

void scale_down_lots(const std::string& symbol, const std::string& base, double local_qty, double exchange_qty,
                     double tol) {
  const double ratio = scale_ratio(exchange_qty, local_qty);
  const double diff = local_qty - exchange_qty;
  {
    SqliteDb db = open_store();
    Transaction tx(db, Transaction::Kind::immediate);
    for (const LotSize& lot : read_open_lots(db, symbol)) resize_lot(db, lot, ratio, tol);
    db.run(kInsertReconcile, symbol, diff, "local_qty_reduced_to_exchange:" + qty10(exchange_qty), utc_now_iso());
    tx.commit();
  }
  console_line("[RECONCILE] " + symbol + ": local " + qty10(local_qty) + " -> OKX " + qty10(exchange_qty) + " " +
               base);
}

}  // namespace

void reconcile_symbol_inventory(OKXClient& client, const std::string& symbol) {
  const std::string base = symbol.substr(0, symbol.find('-'));
  if (has_pending_order(symbol)) {
    console_line("[RECONCILE SKIP] " + symbol + ": a pending order is not settled yet; not reconciled at this start");
    return;
  }
  const double tol = tolerance();
  const double exchange_qty = exchange_quantity(client, base);
  const double local_qty = open_inventory(symbol).qty;
  if (local_qty <= tol) {
    if (exchange_qty > tol) {
      console_line("[RECONCILE WARN] " + symbol + ": OKX has " + qty10(exchange_qty) + " " + base +
                   ", local DB has none; left unchanged");
    }
    return;
  }
  if (exchange_qty <= tol) {
    remove_ghost_inventory(symbol, base, local_qty);
    return;
  }
  if (local_qty - exchange_qty > tol) {
    scale_down_lots(symbol, base, local_qty, exchange_qty, tol);
  } else if (exchange_qty - local_qty > tol) {
    console_line("[RECONCILE WARN] " + symbol + ": OKX has " + qty10(exchange_qty) + ", local DB has " +
                 qty10(local_qty) + "; extra balance left unmanaged");
  }
}

void reconcile_all_inventory(OKXClient& client) {
  if (settings().ZARN_DRY_RUN || !settings().RECONCILE_ON_START) return;
  console_line("\nReconciling local inventory with OKX...");
  for (const std::string& symbol : settings().ZARN_COINS) {
    try {
      reconcile_symbol_inventory(client, symbol);
    } catch (const std::exception& e) {
      console_line("[RECONCILE ERROR] " + symbol + ": " + e.what());
    }
  }
}

}  // namespace zarner
