// Price levels in the same double arithmetic as the decisions use: the
// percentage over 100.0, taken from or added to 1.0, times the price.
#include "strategy/price_levels.h"

#include <cmath>
#include <vector>
#include <algorithm>

#include "common/settings.h"
#include "ledger/store.h"
#include "strategy/numeric_helpers.h"

namespace zarner {

std::optional<double> next_buy_price(const std::string& symbol, const Inventory& inv) {
  const Settings& s = settings();
  if (inv.qty <= 0.0) return std::nullopt;
  if (inv.cost <= s.DUST_BASE_USDT) return std::nullopt;
  std::vector<double> candidates;
  // An absent or unreadable anchor, or one not above 0, drops out here, leaving the average as the
  // sole candidate.
  const std::optional<double> last_buy = _safe_float(get_state(pair_key(symbol, "last_buy_price")));
  if (last_buy && *last_buy > 0.0) {
    // The sign of the setting is ignored: 2 and -2 both turn a last buy at 100 into 98.
    candidates.push_back(*last_buy * (1.0 - std::fabs(s.BUY_DROP_FROM_LAST_BUY_PCT) / 100.0));
  }
  if (inv.avg > 0.0) {
    candidates.push_back(inv.avg * (1.0 - std::fabs(s.BUY_DROP_FROM_AVG_PCT) / 100.0));
  }
  // max_element on an empty vector returns end(), which must not be dereferenced below.
  if (candidates.empty()) return std::nullopt;
  return *std::max_element(candidates.begin(), candidates.end());
}

std::optional<double> rent_price(const Inventory& inv) {
  if (inv.avg <= 0.0) return std::nullopt;
  // Unlike the drops, the sign counts here: an average of 200 gives 203 at 1.5, but 197 at -1.5.
  return inv.avg * (1.0 + settings().RENT_PROFIT_PCT / 100.0);
}

std::optional<double> rescue_price(const Inventory& inv) {
  if (inv.avg <= 0.0) return std::nullopt;
  // Same magnitude as the depth check in should_rescue: 8 or -8 puts an average of 100 at 92.
  return inv.avg * (1.0 - std::fabs(settings().RESCUE_TRIGGER_BELOW_AVG_PCT) / 100.0);
}

}  // namespace zarner
