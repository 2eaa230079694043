// The status line is display only: no decision reads the word or the levels
// back. Every part is worked out before the line is printed.
#include "strategy/status_line.h"

#include <optional>

#include "common/console.h"
#include "common/number_text.h"
#include "common/settings.h"
#include "ledger/price_text.h"
#include "strategy/price_levels.h"

namespace zarner {

std::string status_word(const Inventory& inv, double pnl) {
  const Settings& s = settings();
  if (inv.qty <= 0.0) return "SCOUTING";
  if (pnl >= s.RENT_PROFIT_PCT) return "READY_RENT";
  if (inv.layers >= s.EMERGENCY_MAX_LAYERS_PER_COIN) return "HARD_FULL";
  return "HOLDING";
}

void print_status_line(const std::string& symbol, const Indicators& ind, const Inventory& inv,
                       double pnl) {
  const double value = inv.qty * ind.price;
  const double unrealized = value - inv.cost;
  std::string status = status_word(inv, pnl);
  if (status.size() < 10) status.resize(10, ' ');
  const std::optional<double> nb = next_buy_price(symbol, inv);
  const std::optional<double> rp = rent_price(inv);
  std::optional<double> rsp;
  if (inv.layers >= settings().MAX_LAYERS_PER_COIN) rsp = rescue_price(inv);
  console_line("  STATUS " + status + " value=$" + fixed(value, 2) + " unreal=$" +
               fixed_signed(unrealized, 2) + " next_buy=" + format_price(nb) +
               " rent_at=" + format_price(rp) + " rescue_at=" + format_price(rsp));
}

}  // namespace zarner
