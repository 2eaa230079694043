// A running lock is never extended or shortened; a lock that has run out stays
// stored until the next trigger overwrites it.
#include "strategy/storm_lock.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/console.h"
#include "common/number_text.h"
#include "common/settings.h"
#include "ledger/store.h"
#include "strategy/indicators.h"
#include "strategy/numeric_helpers.h"

namespace zarner {
namespace {

// 0000-01-01T00:00:00+00:00 and 9999-12-31T23:59:59.999999+00:00: the range of
// ends that read back as ISO times (four-digit years). A STORM_SLEEP_SECONDS
// beyond it is clamped, so a huge one locks for good instead of overflowing.
constexpr std::int64_t kEarliestReadableMicros = -62167219200LL * 1000000;
constexpr std::int64_t kLatestReadableMicros = 253402300799999999LL;

bool stored_lock_running() {
  const std::optional<std::string> raw = get_state(kStormLockKey);
  if (!raw || raw->empty()) return false;
  const std::optional<std::int64_t> until = parse_iso_micros(*raw);
  return until && utc_now_micros() < *until;
}

std::string lock_end_iso() {
  const std::int64_t sleep_micros = saturating_mul(settings().STORM_SLEEP_SECONDS, 1'000'000);
  std::int64_t until = saturating_add(utc_now_micros(), sleep_micros);
  if (until > kLatestReadableMicros) until = kLatestReadableMicros;
  if (until < kEarliestReadableMicros) until = kEarliestReadableMicros;
  return iso_from_micros(until);
}

bool btc_check(OKXClient& client) {
  const Indicators btc = indicators(client, "BTC-USDT");
  const double c5 = btc.change_5m.value_or(0.0);
  const double c15 = btc.change_15m.value_or(0.0);
  if (!(c5 <= settings().BTC_STORM_5M_CHANGE_PCT || c15 <= settings().BTC_STORM_15M_CHANGE_PCT)) return false;
  const std::string until = lock_end_iso();
  set_state(kStormLockKey, until);
  console_line("[STORM LOCK] BTC 5m=" + fixed(c5, 2) + "% 15m=" + fixed(c15, 2) + "% locked until " + until);
  return true;
}

}  // namespace

bool storm_locked(OKXClient& client) {
  if (!settings().STORM_LOCK_ENABLED) return false;
  if (stored_lock_running()) return true;
  try {
    return btc_check(client);
  } catch (const std::exception& e) {
    console_line(std::string("[WARN] storm check failed: ") + e.what());
    return false;
  }
}

}  // namespace zarner
