// The checks run in a fixed order and the first refusal answers; nothing is
// written, and no operation of the bot writes the two rescue keys it reads.
#include "strategy/rescue_decision.h"

#include <cmath>
#include <limits>
#include <optional>

#include "common/errors.h"
#include "common/number_text.h"
#include "common/parse_rules.h"
#include "common/settings.h"
#include "ledger/inventory.h"
#include "ledger/store.h"
#include "strategy/buy_decision.h"
#include "strategy/indicators.h"
#include "strategy/numeric_helpers.h"

namespace zarner {
namespace {

RescueAnswer refuse(std::string reason) { return {false, std::move(reason)}; }

// A whole-number text too long for 64 bits still reads as a whole number: it
// saturates, so a huge stored count stays used up instead of counting as 0.
// The text has that form when it parses with each run of digits shortened to one.
std::optional<std::int64_t> saturated_whole(const std::string& raw) {
  std::string shortened;
  for (char c : raw) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit || shortened.empty() || shortened.back() != '1') shortened.push_back(digit ? '1' : c);
  }
  try {
    return parse_whole(shortened) < 0 ? std::numeric_limits<std::int64_t>::min()
                                      : std::numeric_limits<std::int64_t>::max();
  } catch (const ParseError&) {
    return std::nullopt;
  }
}

}  // namespace

std::int64_t rescue_count(const std::string& symbol) {
  const std::optional<std::string> raw = get_state(pair_key(symbol, "rescue_count"), std::string("0"));
  if (!raw || raw->empty()) return 0;
  try {
    return parse_whole(*raw);
  } catch (const ParseError&) {
    return saturated_whole(*raw).value_or(0);
  }
}

RescueAnswer should_rescue(const std::string& symbol, const Indicators& ind, const Inventory& inv) {
  const Settings& s = settings();
  if (!s.RESCUE_LAYER_ENABLED) return refuse("rescue_disabled");
  if (coin_silenced(symbol)) return refuse("coin_silenced");
  if (inv.qty <= 0 || inv.avg <= 0) return refuse("no_inventory");
  if (inv.layers < s.MAX_LAYERS_PER_COIN) return refuse("normal_layers_not_full");
  if (rescue_count(symbol) >= s.MAX_RESCUE_LAYERS_PER_COIN) return refuse("rescue_already_used");
  const std::int64_t elapsed = seconds_since_iso(get_state(pair_key(symbol, "last_rescue_ts")), kLongAgoSeconds);
  // Saturated, so a huge cooldown setting holds for good instead of overflowing.
  if (elapsed < saturating_mul(s.RESCUE_COOLDOWN_HOURS, 3600)) return refuse("rescue_cooldown");
  const double underwater = (ind.price - inv.avg) / inv.avg * 100.0;
  if (underwater > -std::fabs(s.RESCUE_TRIGGER_BELOW_AVG_PCT)) {
    return refuse("rescue_not_deep:" + fixed(underwater, 2) + "%");
  }
  const double c5 = ind.change_5m.value_or(-999.0);
  if (c5 < s.RESCUE_MIN_5M_CHANGE_PCT) return refuse("rescue_wait_5m:" + fixed(c5, 2) + "%");
  if (!ind.rsi || *ind.rsi < s.RESCUE_RSI_RECOVER_MIN) {
    return refuse("rescue_wait_rsi:" + (ind.rsi ? plain_number(*ind.rsi) : std::string("n/a")));
  }
  return {true, "rescue_layer:underwater=" + fixed(underwater, 2) + "%|rsi=" + fixed(*ind.rsi, 2) +
                    "|5m=" + fixed(c5, 2) + "%"};
}

}  // namespace zarner
