// The accountant's seven settings. They are read when the accountant is loaded,
// the very first step of the start, from the process environment alone: the
// same keys written in the settings file never reach the accountant.
#pragma once

#include <cstdint>
#include <string>

#include "common/settings.h"

namespace zarner {

struct AccountantSettings {
  bool ACCOUNTANT_ENABLED = true;
  std::int64_t ACCOUNTANT_SNAPSHOT_SECONDS = 3600;
  std::string ACCOUNTANT_REPORT_JSON = "velloran_accountant_latest.json";
  std::string ACCOUNTANT_SNAPSHOTS_CSV = "velloran_equity_snapshots.csv";
  double ACCOUNTANT_QTY_TOLERANCE = 0.00000001;
  double ACCOUNTANT_STARTING_EQUITY = 0.0;
  double ACCOUNTANT_NET_EXTERNAL_FLOW = 0.0;

  bool operator==(const AccountantSettings&) const = default;
};

// Reads the seven settings in their order by `lookup`; the first text that does
// not parse throws ParseError, the first decimal that is nan or infinite
// throws ConfigError (a nan tolerance would fail every audit, and neither
// value can be written into the JSON report).
AccountantSettings read_accountant_settings(const EnvLookup& lookup);

// Loads the accountant: reads its settings from the process environment and
// sets the time of the last snapshot to 0.0 (none yet).
void load_accountant();

// The accountant's process-wide settings (defaults until load_accountant ran).
const AccountantSettings& accountant_settings();
AccountantSettings& mutable_accountant_settings();

// Monotonic time read before the last successful snapshot; 0.0 for none.
double& _last_snapshot_monotonic();

}  // namespace zarner
