// Currencies are upper-case letters and digits; a wider check costs nothing
// and still keeps every control character out.
#include "strategy/order_text.h"

#include <cstddef>

#include "exchange/order_body.h"

namespace zarner {
namespace {

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_word(const std::string& text, std::size_t max_length) {
  if (text.empty() || text.size() > max_length) return false;
  for (char c : text) {
    if (!is_ascii_alnum(c)) return false;
  }
  return true;
}

}  // namespace

std::string booked_order_id(const std::string& ord_id, const std::string& cl_ord_id) {
  return is_okx_order_id(ord_id) ? ord_id : cl_ord_id;
}

std::string checked_fee_ccy(const std::string& fee_ccy) {
  if (!is_word(fee_ccy, 32)) return "";
  std::string upper = fee_ccy;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace zarner
