// The bot's process-wide settings: one value per row of the settings table,
// read once at start from ZARN_* (and a few OKX_*) environment keys with
// default texts, then only read. Default-constructed values are the defaults.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zarner {

// The OKX REST endpoint used when OKX_BASE_URL is not set.
inline constexpr const char* kDefaultOkxBaseUrl = "https://www.okx.com";

struct Settings {
  double DUST_BASE_USDT = 0.25;
  bool RESET_AFTER_DUST_ENABLED = true;
  std::string TRADES_CSV = "logs/zarner_trades.csv";
  std::string BASE_URL = kDefaultOkxBaseUrl;
  std::string DB_PATH = "data/zarner.db";
  std::vector<std::string> ZARN_COINS;
  bool ZARN_DRY_RUN = true;
  bool OKX_DEMO_TRADING = false;
  bool RECONCILE_ON_START = true;
  double RECONCILE_QTY_TOLERANCE = 0.00000001;
  double BUY_USDT = 3.00;
  std::int64_t MAX_LAYERS_PER_COIN = 20;
  std::int64_t EMERGENCY_MAX_LAYERS_PER_COIN = 50;
  double MAX_USDT_PER_COIN = 20.00;
  std::string BUY_MODE = "fixed";
  double BUY_WALLET_PCT = 2.0;
  double MIN_BUY_USDT = 1.00;
  double MAX_BUY_USDT = 25.00;
  double MAX_COIN_WALLET_PCT = 20.0;
  std::int64_t MIN_SECONDS_BETWEEN_BUYS = 900;
  std::int64_t MIN_SECONDS_BETWEEN_SELLS = 600;
  std::string ZARNING_MODE = "continuous";
  std::int64_t ZARN_RUN_TARGET = 10;
  double BUY_DROP_FROM_LAST_BUY_PCT = 1.50;
  double FIRST_ENTRY_PULLBACK_PCT = 0.0;
  bool SURGE_GUARD_ENABLED = false;
  double SURGE_TRIGGER_MULTIPLIER = 3.5;
  double SURGE_LOOKBACK_HOURS = 6.0;
  double SURGE_STABILITY_MINUTES = 20.0;
  double SURGE_REBOUND_PCT = 0.75;
  bool BUY_SETTLEMENT_GUARD_ENABLED = true;
  double BUY_SETTLEMENT_MINUTES = 11.0;
  double BUY_SETTLEMENT_REBOUND_PCT = 0.75;
  double BUY_DROP_FROM_AVG_PCT = 2.00;
  double ENTRY_RSI_MAX = 42;
  bool BUY_IF_BELOW_LOWER_BB = true;
  double RENT_PROFIT_PCT = 1.25;
  double SELL_MIN_USDT = 2.00;
  double KEEP_MIN_BASE_USDT = 1.00;
  bool STORM_LOCK_ENABLED = true;
  double BTC_STORM_5M_CHANGE_PCT = -1.50;
  double BTC_STORM_15M_CHANGE_PCT = -2.50;
  std::int64_t STORM_SLEEP_SECONDS = 3600;
  double MAX_DRAWDOWN_SILENCE_PCT = 12.0;
  std::int64_t COIN_SILENCE_HOURS = 24;
  std::int64_t SCAN_SECONDS = 60;
  std::int64_t OKX_MAX_RETRIES = 5;
  double OKX_RETRY_BASE_SECONDS = 1.0;
  double OKX_BALANCE_CACHE_SECONDS = 10.0;
  bool RESCUE_LAYER_ENABLED = false;
  double RESCUE_LAYER_USDT = 3.00;
  double RESCUE_TRIGGER_BELOW_AVG_PCT = 10.0;
  double RESCUE_RSI_RECOVER_MIN = 30.0;
  double RESCUE_MIN_5M_CHANGE_PCT = 0.0;
  std::int64_t RESCUE_COOLDOWN_HOURS = 24;
  std::int64_t MAX_RESCUE_LAYERS_PER_COIN = 1;

  bool operator==(const Settings&) const = default;
};

// Looks up an environment key: its text when present (even empty), else nothing.
using EnvLookup = std::function<std::optional<std::string>(const std::string& key)>;

// Reads every setting in table order by `lookup` and its parse rule; the first
// text that does not parse throws ParseError naming its key.
Settings read_settings(const EnvLookup& lookup);

// The process-wide settings (defaults until load_settings has run).
const Settings& settings();

// Write access for the start-up and for tests.
Settings& mutable_settings();

// The environment key of each setting, in table order (for the README and tests).
std::vector<std::string> settings_keys();

}  // namespace zarner
