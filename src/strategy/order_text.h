// Checks of the texts the exchange makes before they reach a booking reason,
// the trade ledger, the store or the console: an order id is used only in
// OKX's form and a fee currency only as a plain ASCII word, so no peer text
// can put a line break, a separator or an echoed secret into what the bot writes.
#pragma once

#include <string>

namespace zarner {

// `ord_id` when it has OKX's form (1 to 32 decimal digits), else `cl_ord_id`.
std::string booked_order_id(const std::string& ord_id, const std::string& cl_ord_id);

// The fee currency upper-cased when it is 1 to 32 ASCII letters and digits;
// the empty text (unknown: nothing is netted) for anything else.
std::string checked_fee_ccy(const std::string& fee_ccy);

}  // namespace zarner
