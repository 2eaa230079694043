// The settings table: key, default text and parse rule per setting, in the
// order in which they are read.
#include "common/settings.h"

#include <variant>

#include "common/errors.h"
#include "common/number_text.h"
#include "common/parse_rules.h"

namespace zarner {
namespace {

// DryRunSwitch is the switch rule with a closed list of off words: a typo in
// the one switch that decides between simulated and real orders must stop the
// start, never mean live trading.
enum class Rule { Decimal, Whole, Switch, StrictSwitch, DryRunSwitch, Text, TrimmedLower, PairList };

using Member = std::variant<double Settings::*, std::int64_t Settings::*, bool Settings::*, std::string Settings::*,
                            std::vector<std::string> Settings::*>;

// The rule and the member's type must agree: apply picks the pointer with std::get, which throws
// std::bad_variant_access on a mismatch, and the compiler does not catch a wrong pair.
struct Row {
  const char* key;
  const char* default_text;  // nullptr: computed (RESCUE_LAYER_USDT)
  Rule rule;
  Member member;
};

// Built on the first call and shared by read_settings and settings_keys. Row order matters:
// ZARN_BUY_USDT must stand before ZARN_RESCUE_LAYER_USDT, whose default is taken from it, and the
// first bad text in this order is the one reported. The default texts repeat the member
// initializers of Settings, so change both together, or an unread Settings and one read from an
// empty environment will differ.
const std::vector<Row>& table() {
  static const std::vector<Row> rows = {
      {"ZARN_DUST_BASE_USDT", "0.25", Rule::Decimal, &Settings::DUST_BASE_USDT},
      {"ZARN_RESET_AFTER_DUST_ENABLED", "true", Rule::Switch, &Settings::RESET_AFTER_DUST_ENABLED},
      {"ZARN_TRADES_CSV", "logs/zarner_trades.csv", Rule::Text, &Settings::TRADES_CSV},
      {"OKX_BASE_URL", kDefaultOkxBaseUrl, Rule::Text, &Settings::BASE_URL},
      {"ZARN_DB_PATH", "data/zarner.db", Rule::Text, &Settings::DB_PATH},
      {"ZARN_COINS", "", Rule::PairList, &Settings::ZARN_COINS},
      {"ZARN_DRY_RUN", "true", Rule::DryRunSwitch, &Settings::ZARN_DRY_RUN},
      {"OKX_DEMO_TRADING", "false", Rule::Switch, &Settings::OKX_DEMO_TRADING},
      {"ZARN_RECONCILE_ON_START", "true", Rule::Switch, &Settings::RECONCILE_ON_START},
      {"ZARN_RECONCILE_QTY_TOLERANCE", "0.00000001", Rule::Decimal, &Settings::RECONCILE_QTY_TOLERANCE},
      {"ZARN_BUY_USDT", "3.00", Rule::Decimal, &Settings::BUY_USDT},
      {"ZARN_MAX_LAYERS_PER_COIN", "20", Rule::Whole, &Settings::MAX_LAYERS_PER_COIN},
      {"ZARN_EMERGENCY_MAX_LAYERS_PER_COIN", "50", Rule::Whole, &Settings::EMERGENCY_MAX_LAYERS_PER_COIN},
      {"ZARN_MAX_USDT_PER_COIN", "20.00", Rule::Decimal, &Settings::MAX_USDT_PER_COIN},
      {"ZARN_BUY_MODE", "fixed", Rule::TrimmedLower, &Settings::BUY_MODE},
      {"ZARN_BUY_WALLET_PCT", "2.0", Rule::Decimal, &Settings::BUY_WALLET_PCT},
      {"ZARN_MIN_BUY_USDT", "1.00", Rule::Decimal, &Settings::MIN_BUY_USDT},
      {"ZARN_MAX_BUY_USDT", "25.00", Rule::Decimal, &Settings::MAX_BUY_USDT},
      {"ZARN_MAX_COIN_WALLET_PCT", "20.0", Rule::Decimal, &Settings::MAX_COIN_WALLET_PCT},
      {"ZARN_MIN_SECONDS_BETWEEN_BUYS", "900", Rule::Whole, &Settings::MIN_SECONDS_BETWEEN_BUYS},
      {"ZARN_MIN_SECONDS_BETWEEN_SELLS", "600", Rule::Whole, &Settings::MIN_SECONDS_BETWEEN_SELLS},
      {"ZARNING_MODE", "continuous", Rule::TrimmedLower, &Settings::ZARNING_MODE},
      {"ZARN_RUN_TARGET", "10", Rule::Whole, &Settings::ZARN_RUN_TARGET},
      {"ZARN_BUY_DROP_FROM_LAST_BUY_PCT", "1.50", Rule::Decimal, &Settings::BUY_DROP_FROM_LAST_BUY_PCT},
      {"ZARN_FIRST_ENTRY_PULLBACK_PCT", "0.0", Rule::Decimal, &Settings::FIRST_ENTRY_PULLBACK_PCT},
      {"ZARN_SURGE_GUARD_ENABLED", "false", Rule::StrictSwitch, &Settings::SURGE_GUARD_ENABLED},
      {"ZARN_SURGE_TRIGGER_MULTIPLIER", "3.5", Rule::Decimal, &Settings::SURGE_TRIGGER_MULTIPLIER},
      {"ZARN_SURGE_LOOKBACK_HOURS", "6.0", Rule::Decimal, &Settings::SURGE_LOOKBACK_HOURS},
      {"ZARN_SURGE_STABILITY_MINUTES", "20.0", Rule::Decimal, &Settings::SURGE_STABILITY_MINUTES},
      {"ZARN_SURGE_REBOUND_PCT", "0.75", Rule::Decimal, &Settings::SURGE_REBOUND_PCT},
      {"ZARN_BUY_SETTLEMENT_GUARD_ENABLED", "true", Rule::StrictSwitch, &Settings::BUY_SETTLEMENT_GUARD_ENABLED},
      {"ZARN_BUY_SETTLEMENT_MINUTES", "11.0", Rule::Decimal, &Settings::BUY_SETTLEMENT_MINUTES},
      {"ZARN_BUY_SETTLEMENT_REBOUND_PCT", "0.75", Rule::Decimal, &Settings::BUY_SETTLEMENT_REBOUND_PCT},
      {"ZARN_BUY_DROP_FROM_AVG_PCT", "2.00", Rule::Decimal, &Settings::BUY_DROP_FROM_AVG_PCT},
      {"ZARN_ENTRY_RSI_MAX", "42", Rule::Decimal, &Settings::ENTRY_RSI_MAX},
      {"ZARN_BUY_IF_BELOW_LOWER_BB", "true", Rule::Switch, &Settings::BUY_IF_BELOW_LOWER_BB},
      {"ZARN_RENT_PROFIT_PCT", "1.25", Rule::Decimal, &Settings::RENT_PROFIT_PCT},
      {"ZARN_SELL_MIN_USDT", "2.00", Rule::Decimal, &Settings::SELL_MIN_USDT},
      {"ZARN_KEEP_MIN_BASE_USDT", "1.00", Rule::Decimal, &Settings::KEEP_MIN_BASE_USDT},
      {"ZARN_STORM_LOCK_ENABLED", "true", Rule::Switch, &Settings::STORM_LOCK_ENABLED},
      {"ZARN_BTC_STORM_5M_CHANGE_PCT", "-1.50", Rule::Decimal, &Settings::BTC_STORM_5M_CHANGE_PCT},
      {"ZARN_BTC_STORM_15M_CHANGE_PCT", "-2.50", Rule::Decimal, &Settings::BTC_STORM_15M_CHANGE_PCT},
      {"ZARN_STORM_SLEEP_SECONDS", "3600", Rule::Whole, &Settings::STORM_SLEEP_SECONDS},
      {"ZARN_MAX_DRAWDOWN_SILENCE_PCT", "12.0", Rule::Decimal, &Settings::MAX_DRAWDOWN_SILENCE_PCT},
      {"ZARN_COIN_SILENCE_HOURS", "24", Rule::Whole, &Settings::COIN_SILENCE_HOURS},
      {"ZARN_SCAN_SECONDS", "60", Rule::Whole, &Settings::SCAN_SECONDS},
      {"ZARN_OKX_MAX_RETRIES", "5", Rule::Whole, &Settings::OKX_MAX_RETRIES},
      {"ZARN_OKX_RETRY_BASE_SECONDS", "1.0", Rule::Decimal, &Settings::OKX_RETRY_BASE_SECONDS},
      {"ZARN_OKX_BALANCE_CACHE_SECONDS", "10.0", Rule::Decimal, &Settings::OKX_BALANCE_CACHE_SECONDS},
      {"ZARN_RESCUE_LAYER_ENABLED", "false", Rule::Switch, &Settings::RESCUE_LAYER_ENABLED},
      {"ZARN_RESCUE_LAYER_USDT", nullptr, Rule::Decimal, &Settings::RESCUE_LAYER_USDT},
      {"ZARN_RESCUE_TRIGGER_BELOW_AVG_PCT", "10.0", Rule::Decimal, &Settings::RESCUE_TRIGGER_BELOW_AVG_PCT},
      {"ZARN_RESCUE_RSI_RECOVER_MIN", "30.0", Rule::Decimal, &Settings::RESCUE_RSI_RECOVER_MIN},
      {"ZARN_RESCUE_MIN_5M_CHANGE_PCT", "0.0", Rule::Decimal, &Settings::RESCUE_MIN_5M_CHANGE_PCT},
      {"ZARN_RESCUE_COOLDOWN_HOURS", "24", Rule::Whole, &Settings::RESCUE_COOLDOWN_HOURS},
      {"ZARN_MAX_RESCUE_LAYERS_PER_COIN", "1", Rule::Whole, &Settings::MAX_RESCUE_LAYERS_PER_COIN},
  };
  return rows;
}

// On for the switch rule's words, off for "n", "false", "0", "off", "no" (the
// same lower-casing, no trimming); anything else, the empty text included, fails.
bool parse_dry_run_switch(const std::string& text, const char* key) {
  // parse_switch returns false for off words and typos alike, so its false settles nothing here
  // and the off words are checked separately. "TRUE" passes, but "true " with a trailing blank
  // matches neither list and throws.
  if (parse_switch(text)) return true;
  const std::string word = lower(text);
  if (word == "n" || word == "false" || word == "0" || word == "off" || word == "no") return false;
  throw ParseError(std::string(key) +
                   " must be one of y, true, 1, on, yes (dry run) or n, false, 0, off, no (live trading)");
}

// Parses first and stores after, so a text that throws leaves the member as it was. The key goes
// along as the name for the error text, as in: could not read ZARN_BUY_USDT as a decimal number:
// 'abc'.
void apply(Settings& s, const Row& row, const std::string& text) {
  switch (row.rule) {
    case Rule::Decimal:
      // Only the form is checked, not the range: "-5", "inf" and "nan" are all stored as read.
      s.*std::get<double Settings::*>(row.member) = parse_decimal(text, row.key);
      break;
    case Rule::Whole:
      // "1_000" reads as 1000, while "60.0" fails because a point is not part of a whole number.
      s.*std::get<std::int64_t Settings::*>(row.member) = parse_whole(text, row.key);
      break;
    case Rule::Switch:
      // Every text outside the five on words means off without an error, so an empty or misspelt
      // value turns off a switch whose default is on.
      s.*std::get<bool Settings::*>(row.member) = parse_switch(text);
      break;
    case Rule::StrictSwitch:
      // Here "1", "yes" and "on" mean off too, which matters for
      // ZARN_BUY_SETTLEMENT_GUARD_ENABLED, as its default is on.
      s.*std::get<bool Settings::*>(row.member) = parse_strict_switch(text);
      break;
    case Rule::DryRunSwitch:
      // The one switch rule that can throw.
      s.*std::get<bool Settings::*>(row.member) = parse_dry_run_switch(text, row.key);
      break;
    case Rule::Text:
      // Stored untouched, with blanks and letter case kept, since paths depend on both.
      s.*std::get<std::string Settings::*>(row.member) = text;
      break;
    case Rule::TrimmedLower:
      // " Fixed " becomes "fixed". Whether the word is a known mode is not checked here.
      s.*std::get<std::string Settings::*>(row.member) = parse_trimmed_lower(text);
      break;
    case Rule::PairList:
      // "btc-usdt, ,eth-usdt" gives BTC-USDT and ETH-USDT. Order and duplicates are kept, and the
      // empty default gives an empty list.
      s.*std::get<std::vector<std::string> Settings::*>(row.member) = parse_pair_list(text);
      break;
  }
}

}  // namespace

// Fills a local object and returns it whole, so a parse error never leaves the caller with
// half-read settings. The process-wide object is not touched here.
Settings read_settings(const EnvLookup& lookup) {
  Settings s;
  for (const Row& row : table()) {
    // Only an absent key takes the default. A key that is present but empty goes to its rule as it
    // is, so an empty ZARN_BUY_USDT is an error, not 3.00.
    std::optional<std::string> text = lookup(row.key);
    // The rescue amount follows the buy amount already read into s: with ZARN_BUY_USDT=5 and no
    // rescue key, the text is "5.0" and the result 5. The detour through text loses nothing,
    // because plain_number gives digits that read back as the same double.
    if (!text) text = row.default_text != nullptr ? std::string(row.default_text) : plain_number(s.BUY_USDT);
    apply(s, row, *text);
  }
  return s;
}

// A read-only view of the same object, not a snapshot: a reference kept by a caller shows later
// changes made through mutable_settings.
const Settings& settings() { return mutable_settings(); }

Settings& mutable_settings() {
  // Created on first use, so it also works during static initialization. The language guards the
  // creation against concurrent calls, but no lock covers later writes, so finish writing before
  // other threads read.
  static Settings s;
  return s;
}

std::vector<std::string> settings_keys() {
  std::vector<std::string> keys;
  // Taken from the table itself, so a new row shows up here without further work.
  for (const Row& row : table()) keys.emplace_back(row.key);
  return keys;
}

}  // namespace zarner
