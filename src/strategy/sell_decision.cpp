// The lots are read with one query on the ledger's lot table; the connection
// is closed before the first row is examined.
#include "strategy/sell_decision.h"

#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/number_text.h"
#include "common/settings.h"
#include "ledger/inventory.h"
#include "ledger/price_text.h"
#include "common/sqlite_db.h"
#include "ledger/store.h"
#include "strategy/indicators.h"
#include "strategy/numeric_helpers.h"

namespace zarner {
namespace {

struct LotRow {
  std::int64_t id = 0;
  double entry_price = 0.0, qty = 0.0, cost_usdt = 0.0;
  // Set when a column does not hold a number; raised when the row is examined.
  std::optional<std::string> unreadable;
};

constexpr const char* kSelectOpenLots =
    "SELECT id, entry_price, qty, cost_usdt FROM zarn_lots WHERE symbol=? AND status='OPEN' "
    "ORDER BY entry_price ASC, id DESC";

// One fetched row; a column that does not hold a number is kept as its error,
// so only a row that is actually examined fails (StoreError, not a silent 0.0).
LotRow lot_row(const Statement& query) {
  LotRow row;
  row.id = query.column_int64(0);
  try {
    row.entry_price = query.column_double(1);
    row.qty = query.column_double(2);
    row.cost_usdt = query.column_double(3);
  } catch (const StoreError& e) {
    row.unreadable = e.what();
  }
  return row;
}

// All open lots of the pair in the order they are examined. The connection is
// closed when this returns, before any row is judged.
std::vector<LotRow> open_lots(const std::string& symbol) {
  SqliteDb db = open_store();
  Statement query = db.prepare(kSelectOpenLots);
  query.bind_all(symbol);
  std::vector<LotRow> rows;
  while (query.step()) rows.push_back(lot_row(query));
  return rows;
}

}  // namespace

std::optional<SellableLot> profitable_lot_to_sell(const std::string& symbol, double price) {
  const Settings& s = settings();
  for (const LotRow& row : open_lots(symbol)) {
    if (row.unreadable) throw StoreError(*row.unreadable);
    if (row.qty <= 0 || row.cost_usdt <= 0 || row.entry_price <= 0) continue;
    const double value = row.qty * price;
    const double profit_pct = ((price - row.entry_price) / row.entry_price) * 100.0;
    const double profit_usdt = value - row.cost_usdt;
    if (profit_pct >= s.RENT_PROFIT_PCT && value >= s.SELL_MIN_USDT) {
      return SellableLot{row.id, row.entry_price, row.qty, row.cost_usdt, value, profit_pct, profit_usdt};
    }
  }
  return std::nullopt;
}

Decision should_sell(const std::string& symbol, const Indicators& ind, const Inventory& inv) {
  if (inv.qty <= 0) return {false, "no_inventory", 0.0};
  if (seconds_since_iso(get_state(pair_key(symbol, "last_sell_ts"))) < settings().MIN_SECONDS_BETWEEN_SELLS) {
    return {false, "sell_cooldown", 0.0};
  }
  // The lower quote decides: the band the ticker may stand from the close is
  // wider than a profit target, so one quote alone could sell a lot under
  // water. Without a close nothing confirms the ticker, and nothing is sold.
  const std::optional<double> price = lower_quote(ind);
  const std::optional<SellableLot> lot = price ? profitable_lot_to_sell(symbol, *price) : std::nullopt;
  if (!lot) return {false, "no_layer_at_target", 0.0};
  return {true,
          "sell_exact_layer:id=" + plain_number(lot->id) + ":entry=" + format_price(lot->entry_price) +
              ":profit=" + fixed(lot->profit_pct, 2) + "%/$" + fixed(lot->profit_usdt, 2),
          lot->qty};
}

}  // namespace zarner
