// The answer of the buy and sell decisions: whether the trade is granted, why,
// and its amount (USDT for a buy, base coin for a sell; 0.0 for a refusal).
#pragma once

#include <string>

namespace zarner {

struct Decision {
  bool allowed = false;
  std::string reason;
  double amount = 0.0;

  bool operator==(const Decision&) const = default;
};

}  // namespace zarner
