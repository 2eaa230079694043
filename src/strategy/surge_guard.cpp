// Each rise is measured from the lowest close before it, so a surge is the
// biggest climb out of a trough within the lookback, the ticker price included.
// Each update of the guard's keys (a lock, a new high, a new low, a release)
// is one transaction, so a failure part-way leaves every key as it was.
#include "strategy/surge_guard.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <vector>

#include "common/clock.h"
#include "common/console.h"
#include "common/number_text.h"
#include "common/settings.h"
#include "exchange/okx_client.h"
#include "ledger/store.h"
#include "strategy/indicators.h"
#include "strategy/numeric_helpers.h"

namespace zarner {
namespace {

struct SurgeKeys {
  std::string lock, high, low, low_ts;
};

SurgeKeys surge_keys(const std::string& symbol) {
  return {pair_key(symbol, "surge_lock"), pair_key(symbol, "surge_high"), pair_key(symbol, "surge_low"),
          pair_key(symbol, "surge_low_ts")};
}

// Stores a new low and its time; with `high` the high first, and at the lock
// (`lock` true) the lock flag before all. All in one transaction.
void write_retrace(const SurgeKeys& keys, bool lock, std::optional<double> high, double low) {
  SqliteDb db = open_store();
  Transaction tx(db, Transaction::Kind::immediate);
  if (lock) set_state(db, keys.lock, "1");
  if (high) set_state(db, keys.high, plain_number(*high));
  set_state(db, keys.low, plain_number(low));
  set_state(db, keys.low_ts, utc_now_iso());
  tx.commit();
}

void release(const SurgeKeys& keys) {
  SqliteDb db = open_store();
  Transaction tx(db, Transaction::Kind::immediate);
  for (const std::string* key : {&keys.lock, &keys.high, &keys.low, &keys.low_ts}) delete_state(db, *key);
  tx.commit();
}

struct Surge {
  double best_rise;
  double best_high;
};

// The largest rise from a running low over the closes and then the price.
std::optional<Surge> largest_rise(const std::vector<double>& closes, double price) {
  if (closes.size() < 2) return std::nullopt;
  double running_low = closes[0];
  Surge surge{0.0, closes[0]};
  for (std::size_t i = 1; i < closes.size(); ++i) {
    const double px = closes[i];
    if (running_low > 0) {
      const double rise = (px - running_low) / running_low * 100.0;
      if (rise > surge.best_rise) surge = {rise, px};
    }
    if (px < running_low) running_low = px;
  }
  if (running_low > 0) {
    const double current_rise = (price - running_low) / running_low * 100.0;
    if (current_rise > surge.best_rise) surge = {current_rise, price};
  }
  return surge;
}

GuardAnswer detect_surge(OKXClient& client, const std::string& symbol, const SurgeKeys& keys, double price) {
  const double trigger = std::fabs(settings().FIRST_ENTRY_PULLBACK_PCT) * settings().SURGE_TRIGGER_MULTIPLIER;
  const std::int64_t bars = surge_bars_needed(settings().SURGE_LOOKBACK_HOURS);
  std::vector<double> closes;
  for (const CandleRow& row : client.candles(symbol, "15m", bars)) closes.push_back(row.close);
  const std::optional<Surge> surge = largest_rise(closes, price);
  if (!surge || !(surge->best_rise >= trigger)) return {};
  const double high = std::max(surge->best_high, price);
  write_retrace(keys, true, high, price);
  return {true, "surge_lock:new surge=" + fixed(surge->best_rise, 2) + "% trigger=" + fixed(trigger, 2) +
                    "% high=" + fixed(high, 8)};
}

// A stored price that is absent, unreadable or zero stands in as the price.
double stored_or(const std::optional<std::string>& text, double price) {
  const std::optional<double> value = _safe_float(text);
  return value && *value != 0.0 ? *value : price;
}

GuardAnswer follow_retrace(const std::string& symbol, const SurgeKeys& keys, double price) {
  const Settings& s = settings();
  const double high = stored_or(get_state(keys.high), price);
  double low = stored_or(get_state(keys.low), price);
  if (price > high) {
    write_retrace(keys, false, price, price);
    return {true, "surge_lock:new_high=" + fixed(price, 8)};
  }
  if (price < low) {
    low = price;
    write_retrace(keys, false, std::nullopt, price);
    const double drop_from_high = pct_change(high, price).value_or(0.0);
    return {true, "surge_lock:new_low=" + fixed(low, 8) + " from_high=" + fixed(drop_from_high, 2) + "%"};
  }
  const double low_age_minutes = static_cast<double>(seconds_since_iso(get_state(keys.low_ts))) / 60.0;
  const double rebound = pct_change(low, price).value_or(0.0);
  const bool stable_long_enough = low_age_minutes >= s.SURGE_STABILITY_MINUTES;
  const bool rebounded_enough = rebound >= s.SURGE_REBOUND_PCT;
  if (!(stable_long_enough && rebounded_enough)) {
    return {true, "surge_lock:retrace_wait low=" + fixed(low, 8) + " low_age=" + fixed(low_age_minutes, 1) + "m/" +
                      fixed(s.SURGE_STABILITY_MINUTES, 0) + "m rebound=" + fixed(rebound, 2) + "%/" +
                      fixed(s.SURGE_REBOUND_PCT, 2) + "%"};
  }
  release(keys);
  console_line("[SURGE CLEAR] " + symbol + ": low held " + fixed(low_age_minutes, 1) + "m and rebounded " +
               fixed(rebound, 2) + "% from " + fixed(low, 8));
  return {};
}

}  // namespace

std::int64_t surge_bars_needed(double lookback_hours) {
  return std::max<std::int64_t>(5, saturating_add(saturating_trunc(lookback_hours * 4), 1));
}

GuardAnswer surge_guard_wait(OKXClient& client, const std::string& symbol, const Indicators& ind) {
  if (!settings().SURGE_GUARD_ENABLED) return {};
  const SurgeKeys keys = surge_keys(symbol);
  if (get_state(keys.lock) != std::optional<std::string>("1")) {
    try {
      return detect_surge(client, symbol, keys, ind.price);
    } catch (const std::exception& e) {
      console_line("[WARN] " + symbol + " surge detection failed: " + e.what());
      return {};
    }
  }
  return follow_retrace(symbol, keys, ind.price);
}

}  // namespace zarner
