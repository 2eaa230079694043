// The dust reset closes leftovers in the local store only: no order is
// placed, so the coins stay in the account, no longer managed by the bot.
#include "ledger/dust_reset.h"

#include <cmath>
#include <string>

#include "common/clock.h"
#include "common/console.h"
#include "common/number_text.h"
#include "common/settings.h"
#include "ledger/inventory.h"
#include "ledger/store.h"

namespace zarner {
namespace {

bool is_dust(const Inventory& inv, double value) {
  const double base = settings().DUST_BASE_USDT;
  return !(inv.cost > base && value > base);
}

// Closes the lots, books the reset and drops the two keys; all or nothing.
void book_dust_reset(const std::string& symbol, double price, const Inventory& inv, double value,
                     const std::string& now) {
  const std::string reason =
      "dust_reset:value=$" + fixed(value, 4) + ":cost=$" + fixed(inv.cost, 4);
  SqliteDb db = open_store();
  Transaction tx(db, Transaction::Kind::immediate);
  db.run("UPDATE zarn_lots SET status='CLOSED', qty=0, cost_usdt=0 WHERE symbol=? AND status='OPEN'",
         symbol);
  db.run("INSERT INTO zarn_trades(symbol, side, price, qty, usdt_value, reason, timestamp_utc) "
         "VALUES(?, 'DUST_RESET', ?, ?, ?, ?, ?)",
         symbol, price, inv.qty, value, reason, now);
  delete_state(db, pair_key(symbol, "last_buy_price"));
  delete_state(db, pair_key(symbol, "rescue_count"));
  tx.commit();
}

}  // namespace

bool cleanup_dust_position(const std::string& symbol, double price) {
  if (!settings().RESET_AFTER_DUST_ENABLED) return false;
  if (!std::isfinite(price) || price <= 0.0) return false;
  const Inventory inv = open_inventory(symbol);
  if (inv.qty <= 0.0) return false;
  const double value = inv.qty * price;
  if (!is_dust(inv, value)) return false;
  book_dust_reset(symbol, price, inv, value, utc_now_iso());
  console_line("  DUST RESET " + symbol + ": value=$" + fixed(value, 4) + " cost=$" +
               fixed(inv.cost, 4) + " -> fresh scouting");
  return true;
}

}  // namespace zarner
