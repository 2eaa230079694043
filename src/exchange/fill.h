// The normalised result of a finished market order, as the exchange confirmed
// it, and how an order record becomes one.
#pragma once

#include <optional>
#include <string>

#include "common/answer_document.h"
#include "exchange/peer_text.h"

namespace zarner {

struct Fill {
  std::string order_id;  // the id the caller asked about
  std::string state;     // "canceled", "filled" or "mmp_canceled"
  double gross_qty = 0.0;    // accFillSz: base quantity filled, before any fee
  double avg_price = 0.0;    // avgPx
  double gross_quote = 0.0;  // gross_qty * avg_price
  double fee = 0.0;          // signed as the exchange reports it (negative when charged)
  std::string fee_ccy;       // upper case; "" when missing, not letters and digits, or an echo (unknown)
  AnswerDocument raw;        // the order record as received
  // The fee as the record showed it when it was present but no finite number
  // (the fee is then taken as 0.0); "" when the fee was readable or missing.
  std::string unreadable_fee;
};

// True for the final order states "canceled", "filled" and "mmp_canceled".
bool is_final_order_state(const std::string& state);

// The record's state as text; "" when it is missing (absent, null, "", 0).
std::string order_state(const AnswerDocument& record);

// The state as a line shows it: one of OKX's order states ("live",
// "partially_filled", "filled", "canceled", "mmp_canceled"), else "unknown".
// No other text of the peer's is ever shown as a state.
std::string shown_order_state(const std::string& state);

// Reads an order record: nothing while the order is still working; its Fill
// when final with a usable fill. A cancellation whose record says it filled
// nothing (accFillSz present and 0, no other figure showing a fill) throws
// OrderUnfilled ("Order <id> ended as ... without a usable fill (qty=...,
// avg=...)"); any other final record without a usable quantity and price may
// hide a real fill and throws FillInDoubt with the same text. A quantity or
// price that is present but not a finite number throws ExchangeError. A fee
// that is no finite number is taken as 0.0 (see Fill::unreadable_fee), a fee
// currency that is not letters and digits as unknown. `secrets` never appear
// in the error texts (the record's values are quoted there).
std::optional<Fill> fill_from_record(const std::string& ord_id, const AnswerDocument& record,
                                     const Secrets& secrets = {});

}  // namespace zarner
