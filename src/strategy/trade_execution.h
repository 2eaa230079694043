// Trade execution: carries a granted decision out. In dry run the trade is
// taken as filled at the scan's price, with no fee, and booked under an
// invented order id; live trading is refused until market orders exist.
#pragma once

#include <string>

namespace zarner {

class OKXClient;
struct Indicators;

// True when a buy was booked. Dry run: qty = amount_usdt / price.
bool execute_buy(OKXClient& client, const std::string& symbol, const Indicators& ind, const std::string& reason,
                 double amount_usdt);

// Sells `qty` of the base coin (the amount comes before the reason here).
void execute_sell(OKXClient& client, const std::string& symbol, const Indicators& ind, double qty,
                  const std::string& reason);

// "dryrun-" and the first ten hex digits of a random version-4 UUID.
std::string dry_run_order_id();

}  // namespace zarner
