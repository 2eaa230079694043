// Thresholds are compared on the value itself, so 999.99996 stays in the
// 4-decimal form and prints as 1000.0000.
#include "ledger/price_text.h"

#include "common/number_text.h"

namespace zarner {

std::string format_price(std::optional<double> value) {
  if (!value) return "n/a";
  if (*value >= 1000) return fixed_grouped(*value, 2);
  if (*value >= 1) return fixed(*value, 4);
  return fixed(*value, 8);
}

}  // namespace zarner
