// Reading an order record into a Fill: the state, the filled quantity, the
// average price and the fee, each checked before anything is built from them.
#include "exchange/fill.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "common/errors.h"
#include "common/number_text.h"
#include "exchange/answer_fields.h"
#include "exchange/display_text.h"

namespace zarner {
namespace {

// A figure of the record: 0.0 when missing, else a finite number or a conversion error.
double record_figure(const AnswerDocument& record, const char* name, const std::string& ord_id,
                     const Secrets& secrets) {
  const AnswerDocument* value = field_of(record, name);
  if (is_missing_figure(value)) return 0.0;
  const std::optional<double> figure = decimal_field(*value);
  if (!figure || !std::isfinite(*figure)) {
    throw ExchangeError("OKX order " + one_line(ord_id) + " has a bad " + name + ": " +
                        display_text(redact_document(*value, secrets)));
  }
  return *figure;
}

// The fee currency in upper case; a currency code is letters and digits, and
// anything else (which would carry the peer's text into the books and the
// console), or an echo of a secret, is unknown: "".
std::string fee_currency(const AnswerDocument& record, const Secrets& secrets) {
  const AnswerDocument* value = field_of(record, "feeCcy");
  if (is_missing_figure(value)) return "";
  const std::string text = field_text(value);
  const bool plain = text.size() <= 32 && std::all_of(text.begin(), text.end(), [](char c) {
                       return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
                     });
  return plain && !holds_secret(text, secrets) ? upper_ascii(text) : "";
}

// The fee, or 0.0 with the unreadable text kept: a fee nobody can read must
// not keep a real fill out of the books.
void read_fee(const AnswerDocument& record, const Secrets& secrets, Fill& fill) {
  const AnswerDocument* value = field_of(record, "fee");
  if (is_missing_figure(value)) return;
  const std::optional<double> figure = decimal_field(*value);
  if (figure && std::isfinite(*figure)) {
    fill.fee = *figure;
  } else {
    fill.unreadable_fee = display_text(redact_document(*value, secrets));
  }
}

bool is_cancellation(const std::string& state) { return state == "canceled" || state == "mmp_canceled"; }

// A figure that is absent, null or "" says nothing.
bool is_blank(const AnswerDocument* value) {
  return value == nullptr || value->is_null() || (value->is_string() && value->get_ref<const std::string&>().empty());
}

// A blank figure, or one that reads as exactly 0. Anything else (a quantity,
// a price, an unreadable text) may be the trace of a real fill.
bool shows_no_fill(const AnswerDocument* value) {
  if (is_blank(value)) return true;
  const std::optional<double> figure = decimal_field(*value);
  return figure && *figure == 0.0;
}

// The fields of a record that a fill sets: a quantity, a price, a fee or
// rebate, a value or a result of the fill, and when and by which trade it
// was filled. Before any fill each is blank or 0.
constexpr const char* kFillTraces[] = {"fillSz", "avgPx",   "fillPx",          "fee",      "fillFee", "rebate",
                                       "fillPnl", "pnl",    "fillNotionalUsd", "fillTime", "tradeId"};

// Only a record that positively says nothing was filled ends an order
// without a fill: accFillSz present and 0, and nothing else of a fill. A
// missing accFillSz is a doubt, not a zero.
bool says_nothing_filled(const AnswerDocument& record) {
  const AnswerDocument* filled = field_of(record, "accFillSz");
  if (is_blank(filled) || !shows_no_fill(filled)) return false;
  return std::all_of(std::begin(kFillTraces), std::end(kFillTraces),
                     [&](const char* name) { return shows_no_fill(field_of(record, name)); });
}

}  // namespace

bool is_final_order_state(const std::string& state) {
  return state == "canceled" || state == "filled" || state == "mmp_canceled";
}

std::string order_state(const AnswerDocument& record) {
  const AnswerDocument* value = field_of(record, "state");
  return is_missing_figure(value) ? "" : field_text(value);
}

std::string shown_order_state(const std::string& state) {
  for (const char* known : {"live", "partially_filled", "filled", "canceled", "mmp_canceled"}) {
    if (state == known) return state;
  }
  return "unknown";
}

std::optional<Fill> fill_from_record(const std::string& ord_id, const AnswerDocument& record, const Secrets& secrets) {
  const std::string state = order_state(record);
  const double gross_qty = record_figure(record, "accFillSz", ord_id, secrets);
  const double avg_price = record_figure(record, "avgPx", ord_id, secrets);
  if (!is_final_order_state(state)) return std::nullopt;
  const double gross_quote = gross_qty * avg_price;
  if (!(gross_qty > 0.0) || !(avg_price > 0.0) || !std::isfinite(gross_quote)) {
    const std::string text = "Order " + one_line(ord_id) + " ended as " + state + " without a usable fill (qty=" +
                             plain_number(gross_qty) + ", avg=" + plain_number(avg_price) + ")";
    // Only a cancellation that says it filled nothing is over; any other
    // final record without usable figures may still be a real fill that a
    // later look can read.
    if (is_cancellation(state) && says_nothing_filled(record)) throw OrderUnfilled(text);
    throw FillInDoubt(text);
  }
  Fill fill;
  fill.order_id = ord_id;
  fill.state = state;
  fill.gross_qty = gross_qty;
  fill.avg_price = avg_price;
  fill.gross_quote = gross_quote;
  read_fee(record, secrets, fill);
  fill.fee_ccy = fee_currency(record, secrets);
  fill.raw = record;
  return fill;
}

}  // namespace zarner
