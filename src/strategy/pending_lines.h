// The console lines of a pending order that is not booked: held (kept, and the
// pair sends no new order) or cleared (the record removed). Shared by the
// settlement and the trade execution's own wait for a fill.
#pragma once

#include <string>

namespace zarner {

// "[PENDING HELD] <pair> order=<client order id> <why>; no new order for the
// pair until it is settled".
void print_pending_held(const std::string& symbol, const std::string& cl_ord_id, const std::string& why);

// Removes the pair's pending order, then prints
// "[PENDING CLEARED] <pair> order=<client order id> <why>".
void clear_pending_with_line(const std::string& symbol, const std::string& cl_ord_id, const std::string& why);

}  // namespace zarner
