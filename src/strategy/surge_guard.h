// The surge guard, a first-entry falling-knife guard (no scan step calls it): an
// upward surge over the last hours of 15-minute closes locks it; it releases once
// the retrace low has held long enough and the price has rebounded from it.
#pragma once

#include <cstdint>
#include <string>

#include "strategy/buy_settlement_guard.h"

namespace zarner {

class OKXClient;
struct Indicators;

// (true, reason) holds the buy back; (false, "") lets it pass. Only the
// surge detection is guarded: its failures print a warning and pass.
GuardAnswer surge_guard_wait(OKXClient& client, const std::string& symbol, const Indicators& ind);

// The number of 15-minute candles the detection asks for:
// max(5, trunc(SURGE_LOOKBACK_HOURS * 4) + 1), saturated for huge or nan settings.
std::int64_t surge_bars_needed(double lookback_hours);

}  // namespace zarner
