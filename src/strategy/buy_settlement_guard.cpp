// The guard's keys are written one by one, each committed on its own, in the
// order the state machine needs them; only a confirmation deletes them.
#include "strategy/buy_settlement_guard.h"

#include <exception>
#include <optional>
#include <vector>

#include "common/clock.h"
#include "common/console.h"
#include "common/number_text.h"
#include "common/settings.h"
#include "exchange/okx_client.h"
#include "ledger/store.h"
#include "strategy/numeric_helpers.h"

namespace zarner {
namespace {

struct GuardKeys {
  std::string eligible, threshold, low, low_ts;
};

GuardKeys guard_keys(const std::string& symbol) {
  return {pair_key(symbol, "buy_guard_eligible"), pair_key(symbol, "buy_guard_threshold"),
          pair_key(symbol, "buy_guard_low"), pair_key(symbol, "buy_guard_low_ts")};
}

GuardAnswer hold(std::string reason) { return {true, std::move(reason)}; }

GuardAnswer wait_for_touch(const GuardKeys& keys, double touched_price, double threshold) {
  if (touched_price > threshold) {
    return hold("waiting_level_touch:low=" + fixed(touched_price, 8) + " threshold=" + fixed(threshold, 8));
  }
  set_state(keys.eligible, "1");
  set_state(keys.threshold, plain_number(threshold));
  set_state(keys.low, plain_number(touched_price));
  set_state(keys.low_ts, utc_now_iso());
  return hold("settlement_confirmation:started low=" + fixed(touched_price, 8));
}

GuardAnswer settle(const std::string& symbol, const GuardKeys& keys, double touched_price) {
  const std::optional<double> stored_low = _safe_float(get_state(keys.low));
  const double low = stored_low && *stored_low != 0.0 ? *stored_low : touched_price;
  if (touched_price < low) {
    set_state(keys.low, plain_number(touched_price));
    set_state(keys.low_ts, utc_now_iso());
    return hold("settlement_confirmation:new_low=" + fixed(touched_price, 8));
  }
  const double age_minutes = static_cast<double>(seconds_since_iso(get_state(keys.low_ts))) / 60.0;
  if (age_minutes < settings().BUY_SETTLEMENT_MINUTES) {
    return hold("settlement_confirmation:in_progress low=" + fixed(low, 8));
  }
  console_line("[ENTRY CONFIRMED] " + symbol + ": recent low stabilized at " + fixed(low, 8));
  clear_buy_settlement_state(symbol);
  return {};
}

}  // namespace

GuardAnswer buy_settlement_wait(const std::string& symbol, const Indicators& /*ind*/, double touched_price,
                                double threshold) {
  if (!settings().BUY_SETTLEMENT_GUARD_ENABLED) return {};
  const GuardKeys keys = guard_keys(symbol);
  if (get_state(keys.eligible) != std::optional<std::string>("1")) {
    return wait_for_touch(keys, touched_price, threshold);
  }
  return settle(symbol, keys, touched_price);
}

void clear_buy_settlement_state(const std::string& symbol) {
  const GuardKeys keys = guard_keys(symbol);
  delete_state(keys.eligible);
  delete_state(keys.threshold);
  delete_state(keys.low);
  delete_state(keys.low_ts);
}

double latest_1m_low(OKXClient& client, const std::string& symbol, double fallback) {
  try {
    // The request is made for its failure signal too; a CandleRow holds only
    // ts and close, so no low is ever collected and the fallback stands.
    const std::vector<CandleRow> rows = client.candles(symbol, "1m", 2);
    static_cast<void>(rows);
    return fallback;
  } catch (const std::exception& e) {
    console_line("[WARN] " + symbol + " 1m low check failed: " + e.what());
    return fallback;
  }
}

}  // namespace zarner
