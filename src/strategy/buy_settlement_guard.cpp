// Each update of the guard's keys is one transaction: a touch writes all four,
// a new low its low and low time, a confirmation deletes all four. A failure
// part-way leaves every key as it was, so `eligible` never stands without the
// low time that makes the next scan wait.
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

// Stores a new low and its time; at the touch (`touch_threshold` given) also
// the eligible flag and the threshold first. All in one transaction.
void write_low(const GuardKeys& keys, double low, std::optional<double> touch_threshold) {
  SqliteDb db = open_store();
  Transaction tx(db, Transaction::Kind::immediate);
  if (touch_threshold) {
    set_state(db, keys.eligible, "1");
    set_state(db, keys.threshold, plain_number(*touch_threshold));
  }
  set_state(db, keys.low, plain_number(low));
  set_state(db, keys.low_ts, utc_now_iso());
  tx.commit();
}

GuardAnswer wait_for_touch(const GuardKeys& keys, double touched_price, double threshold) {
  if (touched_price > threshold) {
    return hold("waiting_level_touch:low=" + fixed(touched_price, 8) + " threshold=" + fixed(threshold, 8));
  }
  write_low(keys, touched_price, threshold);
  return hold("settlement_confirmation:started low=" + fixed(touched_price, 8));
}

GuardAnswer settle(const std::string& symbol, const GuardKeys& keys, double touched_price) {
  const std::optional<double> stored_low = _safe_float(get_state(keys.low));
  const double low = stored_low && *stored_low != 0.0 ? *stored_low : touched_price;
  if (touched_price < low) {
    write_low(keys, touched_price, std::nullopt);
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
  SqliteDb db = open_store();
  Transaction tx(db, Transaction::Kind::immediate);
  for (const std::string* key : {&keys.eligible, &keys.threshold, &keys.low, &keys.low_ts}) delete_state(db, *key);
  tx.commit();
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
