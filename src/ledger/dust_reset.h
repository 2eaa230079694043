// The dust reset: a pair whose open cost or market value has shrunk to the
// dust threshold is closed in the store, so its next cycle starts fresh.
#pragma once

#include <string>

namespace zarner {

// Closes the pair's open lots, books one DUST_RESET trade and drops its price
// anchor and rescue count, all in one transaction, then prints its line.
// True when it reset the pair. A price that is not a finite number above 0
// does nothing: a bad quote must never close a real position.
bool cleanup_dust_position(const std::string& symbol, double price);

}  // namespace zarner
