// Verified executions: every live market order whose fill the exchange
// confirmed, stored once per order id in accountant_executions with the
// exchange's own figures, the fee as reported and its size in USDT terms.
#pragma once

#include <string>

namespace zarner {

// The twelve values of one verified execution, passed by name:
//   record_verified_execution(db_path, {.order_id = oid, .symbol = symbol, ...});
struct VerifiedExecution {
  std::string order_id;         // the exchange's order id: the row's key
  std::string symbol;           // BTC-USDT
  std::string side;             // stored upper-cased
  std::string state;            // the order state of the fill
  double gross_qty = 0.0;       // base quantity filled, before the fee
  double net_qty = 0.0;         // after the fee: received (buy) or taken from the inventory (sell)
  double avg_price = 0.0;       // quote per base coin
  double gross_quote = 0.0;     // quote amount before the fee
  double net_quote = 0.0;       // after the fee: cost (buy) or proceeds (sell)
  double fee = 0.0;             // signed as the exchange reports it (negative when charged)
  std::string fee_ccy;          // currency of the fee
  std::string strategy_reason;  // the decision's reason
};

// The fee's size in quote-coin terms, never negative: |fee| when `fee_ccy` is
// the quote coin, |fee| * avg_price when it is the base coin, else 0.0. The
// currencies compare exactly, case included.
double fee_usdt_equivalent(const std::string& base, const std::string& quote, double fee,
                           const std::string& fee_ccy, double avg_price);

// Creates the accountant's tables when missing, then stores the execution,
// replacing an earlier row of the same order id; committed when it returns.
// Written whatever the accountant's switch says. A symbol without "-" fails
// before anything is stored.
void record_verified_execution(const std::string& db_path, const VerifiedExecution& execution);

}  // namespace zarner
