// The price text of console lines and of the sell reason: stored with every
// sale, so its thresholds and decimals are part of the ledger's format.
#pragma once

#include <optional>
#include <string>

namespace zarner {

// "n/a" when absent; from 1000 up with thousands separators and 2 decimals;
// from 1 up with 4 decimals; below 1 with 8 decimals.
std::string format_price(std::optional<double> value);

}  // namespace zarner
