// A record that names another pair, side or order (or leaves one of them
// out), a fill larger than the order, or a fee beyond what the fill moved can
// only come from a wrong or corrupted answer: clearing the order on it could
// lead to a second one, and booking it would invent coins or lose real ones.
#include "exchange/fill_agreement.h"

#include <cmath>
#include <optional>

#include "common/number_text.h"
#include "common/parse_rules.h"
#include "exchange/answer_fields.h"
#include "exchange/order_body.h"

namespace zarner {
namespace {

// The record's text of `key`, when it carries one.
std::optional<std::string> carried(const AnswerDocument& record, const char* key) {
  const AnswerDocument* value = field_of(record, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The record's ordId as text: a text, or the digits of a JSON number.
std::string record_order_id(const AnswerDocument& record) {
  const AnswerDocument* value = field_of(record, "ordId");
  if (value == nullptr || !(value->is_string() || value->is_number_unsigned())) return "";
  return field_text(value);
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

std::string record_disagreement(const SentOrder& sent, const AnswerDocument& record) {
  struct Named {
    const char* key;
    const std::string& expected;
    std::string wrong, unnamed;
  };
  const Named names[] = {
      {"instId", sent.inst_id, "the record is of another pair than " + sent.inst_id, "the record names no pair"},
      {"side", sent.side, "the record's side is not " + sent.side, "the record names no side"},
      {"clOrdId", sent.cl_ord_id, "the record's clOrdId is not " + sent.cl_ord_id, "the record names no clOrdId"},
  };
  for (const Named& named : names) {
    const std::optional<std::string> text = carried(record, named.key);
    if (!text) return named.unnamed;
    if (*text != named.expected) return named.wrong;
  }
  if (is_okx_order_id(sent.ord_id) && record_order_id(record) != sent.ord_id) {
    return "the record's ordId is not " + sent.ord_id + ", the id the placement answered";
  }
  return "";
}

std::string fill_disagreement(const SentOrder& sent, const Fill& fill) {
  std::string what = record_disagreement(sent, fill.raw);
  if (what.empty()) what = size_disagreement(sent, fill);
  if (what.empty()) what = fee_disagreement(sent, fill);
  if (what.empty()) what = price_disagreement(sent, fill);
  return what;
}

}  // namespace zarner
