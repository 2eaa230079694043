// The free balance is a double read from OKX's text and compared as such; the
// size itself is chosen on decimal texts, so the text sent is exactly a whole
// multiple of the step and the quantity shown and checked is that text's.
#include "exchange/sale_size.h"

#include <algorithm>
#include <charconv>

#include "exchange/order_body.h"

namespace zarner {
namespace {

double quantity_of(const std::string& size) {
  double value = 0.0;
  std::from_chars(size.data(), size.data() + size.size(), value);
  return value;
}

}  // namespace

SaleSize size_sale(double lot_qty, double free, double open_qty, const LotRules& rules) {
  SaleSize size;
  const std::string whole_lot = sell_size_up_text(lot_qty, rules.lot);
  const double whole_qty = quantity_of(whole_lot);
  if (free >= whole_qty && open_qty >= whole_qty) {
    size.text = whole_lot;
  } else {
    size.text = free > 0.0 ? sell_size_text(std::min(lot_qty, free), rules.lot) : "0";
  }
  size.qty = quantity_of(size.text);
  if (!(size.qty > 0.0)) {
    size.skip = SaleSize::Skip::no_whole_step;
  } else if (size_below(size.text, rules.min)) {
    size.skip = SaleSize::Skip::below_minimum;
  }
  return size;
}

}  // namespace zarner
