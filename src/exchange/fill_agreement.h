// Whether a verified fill agrees with the order that was sent: the same pair,
// side and ids, no more filled than was asked for, and a fee no larger than
// what the fill moved in its currency. A fill that disagrees is never booked.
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
};

// Share of the USDT amount sent by which a buy's accFillSz × avgPx may exceed
// it: the exchange rounds both figures to their steps.
inline constexpr double kBuyAmountTolerance = 0.001;

// "" when the fill agrees with the order; otherwise what disagrees, as words
// and figures for a console line (no text of the record is quoted). The
// record's instId, side, clOrdId and ordId are compared where it carries them.
std::string fill_disagreement(const SentOrder& sent, const Fill& fill);

}  // namespace zarner
