// Whether an order record is about the order that was sent (the same pair,
// side and ids), and whether a verified fill agrees with it: no more filled
// than was asked for, a fee no larger than what the fill moved in its
// currency, and a price the market could have given. A record about another
// order never clears or books anything, and a fill that disagrees is never
// booked.
#pragma once

#include <string>

#include "exchange/fill.h"

namespace zarner {

// The order as the bot sent it.
struct SentOrder {
  std::string inst_id;    // the pair symbol
  std::string side;       // "buy" or "sell"
  std::string cl_ord_id;  // our client order id
  std::string ord_id;     // the exchange's order id the placement answered; "" when unknown
  std::string size;       // the size text sent (USDT of a buy, coin of a sell); "" when unknown
  double decision_price = 0.0;  // the pair's price when the order was decided; 0.0 when unknown
};

// Share of the USDT amount sent by which a buy's accFillSz × avgPx may exceed
// it: the exchange rounds both figures to their steps.
inline constexpr double kBuyAmountTolerance = 0.001;

// A market order fills near the price it was decided at: an average price
// below this share of it, or above its inverse times it, is no market's.
inline constexpr double kFillPriceFloor = 0.5;

// "" when the record is about the order: its instId, side and clOrdId are
// texts equal to the order's, and, when the placement answered an order id
// (one of OKX's form), its ordId is that id. Otherwise what disagrees, as
// words for a console line (no text of the record is quoted). A field left
// out does not say the record is ours, so it disagrees too.
std::string record_disagreement(const SentOrder& sent, const AnswerDocument& record);

// "" when the fill's record is about the order (as record_disagreement) and
// the fill agrees with it; otherwise what disagrees, in the same words.
std::string fill_disagreement(const SentOrder& sent, const Fill& fill);

}  // namespace zarner
