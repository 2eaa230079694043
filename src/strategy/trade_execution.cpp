// The booking reason is the decision's reason, ":order=", the order id and
// ":dry_run", so every booked trade can be traced to its simulated order.
#include "strategy/trade_execution.h"

#include <cmath>

#include "common/errors.h"
#include "common/console.h"
#include "common/number_text.h"
#include "common/settings.h"
#include "common/uuid.h"
#include "ledger/record_buy.h"
#include "ledger/record_sell.h"
#include "strategy/indicators.h"

namespace zarner {
namespace {

struct PairCoins {
  std::string base, quote;
};

// The pair symbol must hold exactly one "-".
PairCoins split_pair(const std::string& symbol) {
  const auto dash = symbol.find('-');
  if (dash == std::string::npos || symbol.find('-', dash + 1) != std::string::npos) {
    throw ParseError("pair symbol must be BASE-QUOTE: " + symbol);
  }
  return {symbol.substr(0, dash), symbol.substr(dash + 1)};
}

[[noreturn]] void refuse_live() { throw ExchangeError("live trading is not available yet"); }

std::string dry_run_reason(const std::string& reason, const std::string& oid) {
  return reason + ":order=" + oid + ":dry_run";
}

}  // namespace

std::string dry_run_order_id() {
  std::string hex;
  for (char c : uuid4()) {
    if (c != '-') hex.push_back(c);
  }
  return "dryrun-" + hex.substr(0, 10);
}

bool execute_buy(OKXClient& /*client*/, const std::string& symbol, const Indicators& ind,
                 const std::string& reason, double amount_usdt) {
  split_pair(symbol);
  if (!settings().ZARN_DRY_RUN) refuse_live();
  const double price = ind.price;
  // Dividing by a zero, negative or non-finite price would book a lot with an
  // infinite or meaningless quantity; refuse before anything is shown or booked.
  if (!std::isfinite(price) || price <= 0) {
    throw BookingError("dry-run buy refused: price must be a finite number above 0, got " + plain_number(price));
  }
  const double qty = amount_usdt / price;
  const std::string oid = dry_run_order_id();
  console_line("[DRY BUY] " + symbol + " requested=$" + fixed(amount_usdt, 2) + " price=" + fixed(price, 8) +
               " qty=" + fixed(qty, 8) + " reason=" + reason);
  record_buy(symbol, price, qty, amount_usdt, dry_run_reason(reason, oid));
  return true;
}

void execute_sell(OKXClient& /*client*/, const std::string& symbol, const Indicators& ind, double qty,
                  const std::string& reason) {
  split_pair(symbol);
  if (!settings().ZARN_DRY_RUN) refuse_live();
  const double price = ind.price;
  const double value = qty * price;
  const std::string oid = dry_run_order_id();
  console_line("[DRY SELL] " + symbol + " value=$" + fixed(value, 2) + " price=" + fixed(price, 8) +
               " qty=" + fixed(qty, 8) + " reason=" + reason);
  record_sell(symbol, price, qty, value, dry_run_reason(reason, oid));
}

}  // namespace zarner
