// The draw of random faults: a seeded generator decides for each request
// whether it is faulted and with which kind, within each kind's limit.
#pragma once

#include <optional>
#include <random>
#include <vector>

#include "local_okx.h"

namespace zarner::local_okx {

class RandomFaultDraw {
 public:
  void configure(const RandomFaults& faults);
  // One draw for one request: a fault of count 1, or nothing.
  std::optional<Fault> draw();

 private:
  RandomFaults config_;
  std::vector<int> used_;  // per kind of config_.kinds
  std::mt19937_64 generator_;
};

}  // namespace zarner::local_okx
