// The rescue-layer decision: whether a pair that holds its full count of
// normal layers, deep below its average cost, may take one extra layer now
// that the price shows signs of recovery. No scan step calls it.
#pragma once

#include <cstdint>
#include <string>

namespace zarner {

struct Indicators;
struct Inventory;

// (allowed, reason); the answer carries no amount.
struct RescueAnswer {
  bool allowed = false;
  std::string reason;

  bool operator==(const RescueAnswer&) const = default;
};

RescueAnswer should_rescue(const std::string& symbol, const Indicators& ind, const Inventory& inv);

// The pair's stored rescue count; an empty or unreadable text counts as 0.
std::int64_t rescue_count(const std::string& symbol);

}  // namespace zarner
