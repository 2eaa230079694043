// The request body of a spot market order and its size texts. Sizes are cut,
// never rounded up, so an order never asks for more than the amount given;
// only a sale rounded up to a whole lot step is asked for as such.
#pragma once

#include <string>

#include "common/answer_document.h"
#include "exchange/lot_rules.h"

namespace zarner {

// The USDT amount of a buy with exactly 2 decimals, digits past them dropped:
// 3.0 -> "3.00", 12.345 -> "12.34", 0.004 -> "0.00". The text is the smallest
// one of 2 decimals that reads back as the double (0.03 -> "0.03"), else the
// cut of its exact value, so it never exceeds an amount of 2 decimals that is
// read as this double, at any magnitude. Throws ExchangeError for a number
// that is not finite.
std::string buy_size_text(double quote_usdt);

// The base quantity of a sale in whole steps of the pair's lot size: the
// quantity chosen at the step's decimals as for a buy, cut down to a whole
// multiple of the step, then trailing zeros and a trailing point removed.
// At a step of 0.00000001: 1.0 -> "1", 123.456789125 -> "123.45678912",
// 1e-9 -> "0", 988790346.11303258 (a double that 988790346.11303252 reads as
// too) -> "988790346.11303252"; at 0.000001: 0.029468502 -> "0.029468"; at
// 0.5: 1.7 -> "1.5". Throws ExchangeError for a number that is not finite.
std::string sell_size_text(double base_qty, const ExactDecimal& step);

// The smallest whole multiple of the step that is not below `base_qty`, as a
// sale's size text: the quantity's own text when it is a multiple (0.5, 0.03,
// at 0.00000001 any quantity above 2^26), else the next multiple above:
// 0.0518153527 -> "0.05181536" at 0.00000001, 0.029468502 -> "0.029469" at
// 0.000001. A lot bought with the fee taken in the coin has more decimals
// than a sale can carry; selling it whole needs the size rounded up. Throws
// ExchangeError for a number that is not finite.
std::string sell_size_up_text(double base_qty, const ExactDecimal& step);

// True when the size text (digits with an optional point) is below `minimum`,
// compared exactly.
bool size_below(const std::string& size, const ExactDecimal& minimum);

// {"instId","tdMode":"cash","side","ordType":"market","sz","tgtCcy","clOrdId"} in this order.
AnswerDocument market_order_body(const std::string& inst_id, const std::string& side, const std::string& size,
                                 const std::string& target_ccy, const std::string& cl_ord_id);

// True for an id made by this bot: one that starts with "zarnbuy" or
// "zarnsell" (exchange order ids are digits).
bool is_client_order_id(const std::string& id);

// True for an order id of OKX's form: 1 to 32 decimal digits. Anything else
// an answer calls an order id is taken as absent.
bool is_okx_order_id(const std::string& id);

// True for an id of 1 to `longest` ASCII letters and digits (exchange order
// ids are digits, client order ids letters and digits).
bool is_plain_order_id(const std::string& id, std::size_t longest);

}  // namespace zarner
