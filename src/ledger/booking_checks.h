// Argument checks shared by the buy and the sell booking: an amount that is
// not a finite number above 0 is refused before the store is touched.
#pragma once

#include <string>

namespace zarner {

// Throws BookingError "<booking> refused: <name> must be a finite number above 0, got <value>".
void require_booking_amount(const std::string& booking, const std::string& name, double value);

}  // namespace zarner
