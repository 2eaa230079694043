// A NaN, an infinity, zero or a negative amount would store a lot or a trade
// that no later sum or profit could make sense of.
#include "ledger/booking_checks.h"

#include <cmath>

#include "common/errors.h"
#include "common/number_text.h"

namespace zarner {

void require_booking_amount(const std::string& booking, const std::string& name, double value) {
  if (std::isfinite(value) && value > 0.0) return;
  throw BookingError(booking + " refused: " + name + " must be a finite number above 0, got " +
                     plain_number(value));
}

}  // namespace zarner
