// Same lookup and parse rules as the bot's own settings.
#include "accountant/accountant_settings.h"

#include <cmath>

#include "common/errors.h"
#include "common/parse_rules.h"
#include "common/platform.h"
#include "common/value_excerpt.h"

namespace zarner {
namespace {

// Reads each setting through the given lookup, falling back on a default text that passes through
// the same parser as a set value, and keeps the result in one process-wide object. Loading assigns
// the settings only once all of them have been read, so a throw on the way leaves both the earlier
// settings and the snapshot time as they were.
std::string text_of(const EnvLookup& lookup, const char* key, const char* default_text) {
  std::optional<std::string> text = lookup(key);
  // A text that is present but empty is passed on as it is; the default stands in only when the
  // lookup returns nothing.
  return text ? *text : std::string(default_text);
}

double finite_decimal(const EnvLookup& lookup, const char* key, const char* default_text) {
  const std::string text = text_of(lookup, key, default_text);
  const double value = parse_decimal(text, key);
  if (!std::isfinite(value)) {
    throw ConfigError(std::string(key) + " must be a finite number; got '" + value_excerpt(text) + "'");
  }
  return value;
}

}  // namespace

AccountantSettings read_accountant_settings(const EnvLookup& lookup) {
  AccountantSettings s;
  s.ACCOUNTANT_ENABLED = parse_switch(text_of(lookup, "ZARN_ACCOUNTANT_ENABLED", "true"));
  s.ACCOUNTANT_SNAPSHOT_SECONDS =
      parse_whole(text_of(lookup, "ZARN_ACCOUNTANT_SNAPSHOT_SECONDS", "3600"), "ZARN_ACCOUNTANT_SNAPSHOT_SECONDS");
  s.ACCOUNTANT_REPORT_JSON = text_of(lookup, "ZARN_ACCOUNTANT_REPORT_JSON", "velloran_accountant_latest.json");
  s.ACCOUNTANT_SNAPSHOTS_CSV = text_of(lookup, "ZARN_ACCOUNTANT_SNAPSHOTS_CSV", "velloran_equity_snapshots.csv");
  s.ACCOUNTANT_QTY_TOLERANCE = finite_decimal(lookup, "ZARN_ACCOUNTANT_QTY_TOLERANCE", "0.00000001");
  s.ACCOUNTANT_STARTING_EQUITY = finite_decimal(lookup, "ZARN_ACCOUNTANT_STARTING_EQUITY_USDT", "0");
  s.ACCOUNTANT_NET_EXTERNAL_FLOW = finite_decimal(lookup, "ZARN_ACCOUNTANT_NET_EXTERNAL_FLOW_USDT", "0");
  return s;
}

void load_accountant() {
  mutable_accountant_settings() = read_accountant_settings(get_env);
  _last_snapshot_monotonic() = 0.0;
}

const AccountantSettings& accountant_settings() { return mutable_accountant_settings(); }

// The object is built with its member defaults at the first call, so static initialisers elsewhere
// can already use it. Later reads and writes through the reference take no lock here.
AccountantSettings& mutable_accountant_settings() {
  static AccountantSettings s;
  return s;
}

double& _last_snapshot_monotonic() {
  static double ts = 0.0;
  return ts;
}

}  // namespace zarner
