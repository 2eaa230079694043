// Order sizing: the USDT amount of a pair's next layer and the pair's cap, in
// fixed mode (settings as they are) or percent mode (shares of an estimate of
// the account's size).
#pragma once

#include <string>

namespace zarner {

class OKXClient;
struct Inventory;

// Dry run: a formula over the settings. Live: the account's equity when it is
// above 0, else the free balance of `quote_ccy`, else 0.0; never fails on
// account of the exchange and prints nothing.
double account_equity_estimate(OKXClient& client, const std::string& quote_ccy);

// The next layer's amount; in percent mode clamped to the room left under the cap.
double compute_buy_usdt(OKXClient& client, const std::string& symbol, const Inventory& inv);

// The most USDT the pair may hold in open layers.
double coin_cap_usdt(OKXClient& client, const std::string& symbol);

// The text between the first and the second "-" of a pair symbol (USDT for
// BTC-USDT); ParseError when the symbol has no "-".
std::string quote_currency(const std::string& symbol);

}  // namespace zarner
