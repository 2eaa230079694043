// A record that names another pair, side or order, a fill larger than the
// order, or a fee beyond what the fill moved can only come from a wrong or
// corrupted answer: booking it would invent coins or lose real ones.
#include "exchange/fill_agreement.h"

#include <cmath>

#include "common/number_text.h"
#include "common/parse_rules.h"
#include "exchange/answer_fields.h"
#include "exchange/order_body.h"

namespace zarner {
namespace {

// The record's text of `key`; "" when it does not carry one.
std::string carried(const Fill& fill, const char* key) {
  const AnswerDocument* value = field_of(fill.raw, key);
  return value == nullptr ? "" : field_text(value);
}

std::string id_disagreement(const SentOrder& sent, const Fill& fill) {
  const std::string inst_id = carried(fill, "instId");
  if (!inst_id.empty() && inst_id != sent.inst_id) return "the record is of another pair than " + sent.inst_id;
  const std::string side = carried(fill, "side");
  if (!side.empty() && side != sent.side) return "the record's side is not " + sent.side;
  const std::string cl_ord_id = carried(fill, "clOrdId");
  if (!cl_ord_id.empty() && cl_ord_id != sent.cl_ord_id) return "the record's clOrdId is not " + sent.cl_ord_id;
  const std::string ord_id = carried(fill, "ordId");
  if (is_okx_order_id(sent.ord_id) && is_okx_order_id(ord_id) && ord_id != sent.ord_id) {
    return "the record's ordId is not " + sent.ord_id + ", the id the placement answered";
  }
  return "";
}

std::string size_disagreement(const SentOrder& sent, const Fill& fill) {
  double size = 0.0;
  if (sent.size.empty() || !try_parse_decimal(sent.size, size) || !std::isfinite(size)) return "";
  if (sent.side == "buy" && fill.gross_quote > size * (1.0 + kBuyAmountTolerance)) {
    return "its fill of " + plain_number(fill.gross_qty) + " at " + plain_number(fill.avg_price) + " (" +
           plain_number(fill.gross_quote) + " USDT) is above the " + sent.size + " USDT sent";
  }
  if (sent.side == "sell" && fill.gross_qty > size) {
    return "its fill of " + plain_number(fill.gross_qty) + " is above the " + sent.size + " sent";
  }
  return "";
}

// A fee is taken out of (or, as a rebate, added to) what the fill moved in
// the fee's currency; it can never be larger than that.
std::string fee_disagreement(const SentOrder& sent, const Fill& fill) {
  const auto dash = sent.inst_id.find('-');
  if (dash == std::string::npos || fill.fee_ccy.empty()) return "";
  double moved = 0.0;
  if (fill.fee_ccy == sent.inst_id.substr(0, dash)) {
    moved = fill.gross_qty;
  } else if (fill.fee_ccy == sent.inst_id.substr(dash + 1)) {
    moved = fill.gross_quote;
  } else {
    return "";  // another currency: nothing is netted from the fill
  }
  if (std::fabs(fill.fee) <= moved) return "";
  return "its fee of " + plain_number(fill.fee) + " " + fill.fee_ccy + " is above the " + plain_number(moved) + " " +
         fill.fee_ccy + " of the fill";
}

// A fill at a price far from the one the order was decided at (5 million
// coins at 0.000001 for the 5 USDT sent) cannot be the market's.
std::string price_disagreement(const SentOrder& sent, const Fill& fill) {
  const double decided = sent.decision_price;
  if (!(decided > 0.0) || !std::isfinite(decided)) return "";  // a record of an earlier version
  if (!(fill.avg_price > 0.0)) return "";                      // no price at all: not a fill to book either
  if (fill.avg_price >= decided * kFillPriceFloor && fill.avg_price <= decided / kFillPriceFloor) return "";
  return "its average price of " + plain_number(fill.avg_price) + " is far from the " + plain_number(decided) +
         " the order was decided at";
}

}  // namespace

std::string fill_disagreement(const SentOrder& sent, const Fill& fill) {
  std::string what = id_disagreement(sent, fill);
  if (what.empty()) what = size_disagreement(sent, fill);
  if (what.empty()) what = fee_disagreement(sent, fill);
  if (what.empty()) what = price_disagreement(sent, fill);
  return what;
}

}  // namespace zarner
