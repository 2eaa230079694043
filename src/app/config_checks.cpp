// Each percentage check is written so that nan fails it: !(x > 0) rather than
// x <= 0, since every comparison with nan is false.
#include "app/config_checks.h"

#include <string>

#include "common/console.h"
#include "common/errors.h"
#include "common/settings.h"
#include "common/value_excerpt.h"

namespace zarner {
namespace {

// Wraps each item in `quote` and puts `sep` only between items, so two pairs with ", " and "'"
// give 'BTC-USDT', 'ETH-USDT'; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& pairs, const std::string& sep, const std::string& quote) {
  std::string out;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out += sep;
    out += quote + pairs[i] + quote;
  }
  return out;
}

// The length test comes first because text.size() - tail.size() is unsigned and would wrap round
// for a text shorter than the tail.
bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The count is checked before front() is read, since front() on an empty list is undefined. The
// comparison is case-sensitive, so btc-usdt is refused.
void check_single_usdt_pair(const Settings& s) {
  if (s.ZARN_COINS.size() != 1) {
    throw ConfigError(
        "Pellan 1.0 runs one spot pair per bot instance. Set ZARN_COINS to one pair such as BTC-USDT; got [" +
        value_excerpt(joined(s.ZARN_COINS, ", ", "'")) + "]");
  }
  const std::string& symbol = s.ZARN_COINS.front();
  if (symbol.find('-') == std::string::npos || !ends_with(symbol, "-USDT")) {
    throw ConfigError("Pellan 1.0 expects one OKX USDT spot pair such as BTC-USDT; got " + value_excerpt(symbol));
  }
}

bool is_percentage(double value) { return value > 0 && value <= 100; }

// In any other buy mode both percentages go unchecked.
void check_percent_mode(const Settings& s) {
  if (s.BUY_MODE != "percent") return;
  if (!is_percentage(s.BUY_WALLET_PCT)) throw ConfigError("ZARN_BUY_WALLET_PCT must be > 0 and <= 100");
  if (!is_percentage(s.MAX_COIN_WALLET_PCT)) throw ConfigError("ZARN_MAX_COIN_WALLET_PCT must be > 0 and <= 100");
  // The margin above 100 keeps rounding in the floating-point product from raising the warning: 25
  // * 4 = 100 stays quiet, 30 * 4 = 120 warns.
  if (s.BUY_WALLET_PCT * static_cast<double>(s.MAX_LAYERS_PER_COIN) > 100.000001) {
    console_line(
        "[CONFIG WARNING] layer_pct * max_layers exceeds 100% of account equity; the max allocation cap will "
        "limit later buys.");
  }
}

}  // namespace

// Checks nothing itself, so it must cope with an empty pair list, which it shows as "<missing>".
void print_config_lines(const std::filesystem::path& env_path) {
  const Settings& s = settings();
  console_line("[CONFIG LOADED] " + env_path.string());
  console_line("[CONFIG PAIR] " + (s.ZARN_COINS.empty() ? std::string("<missing>") : joined(s.ZARN_COINS, ", ", "")));
  console_line(std::string("[CONFIG MODE] ") + (s.ZARN_DRY_RUN ? "DRY RUN" : "LIVE"));
}

void validate_settings() {
  const Settings& s = settings();
  check_single_usdt_pair(s);
  check_percent_mode(s);
  if (!(s.RENT_PROFIT_PCT > 0)) throw ConfigError("ZARN_RENT_PROFIT_PCT must be > 0");
  if (!(s.BUY_DROP_FROM_LAST_BUY_PCT > 0)) throw ConfigError("ZARN_BUY_DROP_FROM_LAST_BUY_PCT must be > 0");
  if (s.ZARNING_MODE != "continuous" && s.ZARNING_MODE != "limited") {
    throw ConfigError("ZARNING_MODE must be continuous or limited");
  }
  // A run target below 1 is accepted in continuous mode.
  if (s.ZARNING_MODE == "limited" && s.ZARN_RUN_TARGET < 1) {
    throw ConfigError("ZARN_RUN_TARGET must be at least 1 in limited mode");
  }
}

}  // namespace zarner
