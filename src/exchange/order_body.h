// The request body of a spot market order and its size texts. Sizes are cut,
// never rounded up, so an order never asks for more than the amount given.
#pragma once

#include <string>

#include "common/answer_document.h"

namespace zarner {

// The USDT amount of a buy with exactly 2 decimals, digits past them dropped:
// 3.0 -> "3.00", 12.345 -> "12.34", 0.004 -> "0.00". Throws ExchangeError for
// a number that is not finite.
std::string buy_size_text(double quote_usdt);

// The base quantity of a sell with at most 8 decimals, digits past them
// dropped, then trailing zeros and a trailing point removed: 1.0 -> "1",
// 123.456789125 -> "123.45678912", 1e-9 -> "0". Throws ExchangeError for a
// number that is not finite.
std::string sell_size_text(double base_qty);

// The smallest quantity with at most 8 decimals that is not below `base_qty`,
// from its shortest decimal text: 0.0518153527 -> 0.05181536, 0.5 -> 0.5. A
// lot bought with the fee taken in the coin has more decimals than a sell can
// carry; selling it whole needs the size rounded up. Throws ExchangeError for
// a number that is not finite.
double sell_size_up(double base_qty);

// {"instId","tdMode":"cash","side","ordType":"market","sz","tgtCcy","clOrdId"} in this order.
AnswerDocument market_order_body(const std::string& inst_id, const std::string& side, const std::string& size,
                                 const std::string& target_ccy, const std::string& cl_ord_id);

// True for an id of 1 to `longest` ASCII letters and digits (exchange order
// ids are digits, client order ids letters and digits).
bool is_plain_order_id(const std::string& id, std::size_t longest);

}  // namespace zarner
