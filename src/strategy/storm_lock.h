// The BTC storm lock: after a sharp BTC fall no new layers are bought until a
// stored end time has passed. Judged on BTC-USDT whatever pair the bot trades.
#pragma once

namespace zarner {

class OKXClient;

// The one state key of the lock, without a pair prefix.
inline constexpr const char* kStormLockKey = "storm_lock_until";

// True while new buys are held back for this scan. A stored, readable end in
// the future answers at once; otherwise the BTC changes decide, under a guard
// that turns any failure into a warning line and false.
bool storm_locked(OKXClient& client);

}  // namespace zarner
