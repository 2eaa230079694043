// One wording for every held and cleared order, wherever it is decided.
#include "strategy/pending_lines.h"

#include "common/console.h"
#include "ledger/pending_order.h"

namespace zarner {

void print_pending_held(const std::string& symbol, const std::string& cl_ord_id, const std::string& why) {
  console_line("[PENDING HELD] " + symbol + " order=" + cl_ord_id + " " + why +
               "; no new order for the pair until it is settled");
}

void clear_pending_with_line(const std::string& symbol, const std::string& cl_ord_id, const std::string& why) {
  clear_pending_order(symbol);
  console_line("[PENDING CLEARED] " + symbol + " order=" + cl_ord_id + " " + why);
}

}  // namespace zarner
