// Percentages are divided by 100 before they multiply the equity, in that
// order, so the amounts are the same doubles wherever they are recomputed.
#include "strategy/order_sizing.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "common/errors.h"
#include "common/settings.h"
#include "exchange/okx_client.h"
#include "ledger/inventory.h"

namespace zarner {
namespace {

bool percent_mode() { return settings().BUY_MODE == "percent"; }

// The account's equity, else the free quote balance, else 0.0. Every error of
// the two questions is swallowed without a message (the user's interrupt is
// no std::exception and passes); a figure that is no finite number counts as
// a failed answer, so sizing never works on inf or nan.
double live_equity_estimate(OKXClient& client, const std::string& quote_ccy) {
  try {
    const double equity = client.total_equity_usdt();
    if (std::isfinite(equity) && equity > 0.0) return equity;
  } catch (const std::exception&) {
  }
  try {
    const double free = client.available_balance(quote_ccy);
    if (std::isfinite(free)) return free;
  } catch (const std::exception&) {
  }
  return 0.0;
}

}  // namespace

std::string quote_currency(const std::string& symbol) {
  const auto first = symbol.find('-');
  if (first == std::string::npos) throw ParseError("pair symbol has no quote coin: " + symbol);
  const auto second = symbol.find('-', first + 1);
  return symbol.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

double account_equity_estimate(OKXClient& client, const std::string& quote_ccy) {
  const Settings& s = settings();
  if (s.ZARN_DRY_RUN) {
    const double pairs = std::max<double>(1.0, static_cast<double>(s.ZARN_COINS.size()));
    return std::max(s.MAX_USDT_PER_COIN * pairs, s.BUY_USDT * static_cast<double>(s.MAX_LAYERS_PER_COIN));
  }
  return live_equity_estimate(client, quote_ccy);
}

double compute_buy_usdt(OKXClient& client, const std::string& symbol, const Inventory& inv) {
  const std::string quote = quote_currency(symbol);
  const Settings& s = settings();
  if (!percent_mode()) return s.BUY_USDT;
  const double equity = account_equity_estimate(client, quote);
  const double raw_buy = equity * (s.BUY_WALLET_PCT / 100.0);
  const double buy_usdt = std::max(s.MIN_BUY_USDT, raw_buy);
  const double max_coin_usdt = equity * (s.MAX_COIN_WALLET_PCT / 100.0);
  const double remaining = std::max(0.0, max_coin_usdt - inv.cost);
  return std::max(0.0, std::min(buy_usdt, remaining));
}

double coin_cap_usdt(OKXClient& client, const std::string& symbol) {
  if (!percent_mode()) return settings().MAX_USDT_PER_COIN;
  const std::string quote = quote_currency(symbol);
  return account_equity_estimate(client, quote) * (settings().MAX_COIN_WALLET_PCT / 100.0);
}

}  // namespace zarner
