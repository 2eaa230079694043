// The open lots are fetched first and the connection closed before any
// arithmetic; the sums are compensated so that they do not drift.
#include "ledger/inventory.h"

#include <vector>

#include "common/neumaier_sum.h"
#include "ledger/store.h"

namespace zarner {
namespace {

constexpr const char* kSelectOpenLots =
    "SELECT qty, cost_usdt FROM zarn_lots WHERE symbol=? AND status='OPEN'";

struct LotAmounts {
  std::vector<double> qty;
  std::vector<double> cost;
};

LotAmounts fetch_open_amounts(SqliteDb& db, const std::string& symbol) {
  LotAmounts lots;
  Statement query = db.prepare(kSelectOpenLots);
  query.bind_all(symbol);
  while (query.step()) {
    lots.qty.push_back(query.column_double(0));
    lots.cost.push_back(query.column_double(1));
  }
  return lots;
}

Inventory summarize(const LotAmounts& lots) {
  Inventory inv;
  inv.qty = neumaier_sum(lots.qty);
  inv.cost = neumaier_sum(lots.cost);
  inv.avg = inv.qty > 0.0 ? inv.cost / inv.qty : 0.0;
  inv.layers = static_cast<std::int64_t>(lots.qty.size());
  return inv;
}

}  // namespace

Inventory open_inventory(SqliteDb& db, const std::string& symbol) {
  return summarize(fetch_open_amounts(db, symbol));
}

Inventory open_inventory(const std::string& symbol) {
  LotAmounts lots;
  {
    SqliteDb db = open_store();
    lots = fetch_open_amounts(db, symbol);
  }
  return summarize(lots);
}

}  // namespace zarner
