// Checks of the texts the exchange makes before they reach a booking reason,
// the trade ledger, the store or the console: an order id, a fee currency and
// an order state are used only when they are plain ASCII words, so no peer
// text can put a line break or a separator into what the bot writes.
#pragma once

#include <string>

namespace zarner {

// `ord_id` when it is 1 to 64 ASCII letters and digits, else `cl_ord_id`.
std::string booked_order_id(const std::string& ord_id, const std::string& cl_ord_id);

// The fee currency upper-cased when it is 1 to 32 ASCII letters and digits;
// the empty text (unknown: nothing is netted) for anything else.
std::string checked_fee_ccy(const std::string& fee_ccy);

// An order state as shown in a line: 1 to 32 ASCII letters, digits and "_",
// else "unknown".
std::string shown_order_state(const std::string& state);

}  // namespace zarner
