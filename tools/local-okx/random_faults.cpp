// Kinds whose limit is used up drop out of the weighted choice.
#include "random_faults.h"

namespace zarner::local_okx {

// Decides for each request whether it gets a fault and then which kind, from one generator that
// configure seeds while clearing the used counts.
void RandomFaultDraw::configure(const RandomFaults& faults) {
  config_ = faults;
  used_.assign(config_.kinds.size(), 0);
  generator_.seed(config_.seed);
}

std::optional<Fault> RandomFaultDraw::draw() {
  if (config_.rate <= 0.0 || config_.kinds.empty()) return std::nullopt;
  if (std::uniform_real_distribution<double>(0.0, 1.0)(generator_) >= config_.rate) return std::nullopt;
  double total = 0.0;
  for (std::size_t i = 0; i < config_.kinds.size(); ++i) {
    const RandomFaultKind& kind = config_.kinds[i];
    if (kind.limit < 0 || used_[i] < kind.limit) total += kind.weight;
  }
  if (total <= 0.0) return std::nullopt;
  double pick = std::uniform_real_distribution<double>(0.0, total)(generator_);
  for (std::size_t i = 0; i < config_.kinds.size(); ++i) {
    const RandomFaultKind& kind = config_.kinds[i];
    if (kind.limit >= 0 && used_[i] >= kind.limit) continue;
    // With weights 1 and 3, a pick of 2.5 passes the first kind, leaves 1.5 and takes the second.
    // The last kind also takes a pick that rounding left too large.
    if (pick < kind.weight || i + 1 == config_.kinds.size()) {
      ++used_[i];
      return Fault{kind.kind, 1, kind.delay_ms};
    }
    pick -= kind.weight;
  }
  return std::nullopt;
}

}  // namespace zarner::local_okx
