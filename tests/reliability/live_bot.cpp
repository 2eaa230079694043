// Settings of the live runs: no waits between trades, no settlement guard, a
// snapshot every scan and retries without back-off, so that many orders and
// every kind of fault fit in a short run.
#include "live_bot.h"

#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace zarner::test {

// Only the exact value "1" selects the long runs; an unset variable or any other text means the
// short ones.
bool soak_mode() {
  const char* value = std::getenv("ZARNER_SOAK");
  return value != nullptr && std::string(value) == "1";
}

int scaled(int short_count, int soak_count) { return soak_mode() ? soak_count : short_count; }

// Builds the price series as JSON: 80 history prices, one for each requested minute and 20 spare.
// The formula has no random part, so the same length gives the same prices.
std::string swinging_scenario(int minutes) {
  const int history = 80;
  std::vector<double> sol, btc;
  for (int k = 0; k < history + minutes + 20; ++k) {
    // The slower wave makes neighbouring 12-step swings differ. The sum stays within 1.3 either
    // way, so prices stay between 96.1 and 103.9; k = 3 gives about 103.51.
    const double swing = std::sin(2.0 * M_PI * k / 12.0) + 0.3 * std::sin(2.0 * M_PI * k / 31.0);
    sol.push_back(std::round((100.0 * (1.0 + 0.03 * swing)) * 1e4) / 1e4);
    btc.push_back(50000.0 + (k % 3) * 5.0);
  }
  nlohmann::ordered_json doc;
  // Index 79, the last of the history prices.
  doc["start"] = history - 1;
  doc["start_ts"] = 1798000020000;
  doc["clock"] = {{"mode", "step"}, {"driver", kTradedPair}};
  doc["fee_rate"] = 0.001;
  doc["balances"] = {{"USDT", "1000"}};
  doc["instruments"] = nlohmann::ordered_json::array(
      {{{"instId", "BTC-USDT"}, {"prices", btc}}, {{"instId", kTradedPair}, {"prices", sol}}});
  return doc.dump();
}

void print_figure(const std::string& name, const std::string& text) {
  std::cout << "FIGURE " << name << ": " << text << std::endl;
}

LiveBot::LiveBot(LocalExchange& exchange, const local_okx::Credentials& credentials)
    : credentials_(credentials),
      settings_({
          {"OKX_BASE_URL", exchange.base_url()},
          {"ZARN_COINS", kTradedPair},
          {"ZARN_DRY_RUN", "false"},
          {"ZARN_SCAN_SECONDS", "0"},
          {"ZARN_BUY_USDT", "5"},
          {"ZARN_MAX_USDT_PER_COIN", "60"},
          {"ZARN_MIN_SECONDS_BETWEEN_BUYS", "0"},
          {"ZARN_MIN_SECONDS_BETWEEN_SELLS", "0"},
          {"ZARN_BUY_SETTLEMENT_GUARD_ENABLED", "false"},
          {"ZARN_BUY_DROP_FROM_LAST_BUY_PCT", "1.0"},
          {"ZARN_OKX_RETRY_BASE_SECONDS", "0"},
          {"ZARN_OKX_BALANCE_CACHE_SECONDS", "0"},
      }) {
  // The exchange gets the same credentials that spec() hands to the process.
  exchange->set_credentials(credentials);
  bot_process(home(), work(), settings_);
}

ProcessSpec LiveBot::spec(const std::map<std::string, std::string>& env) const {
  std::map<std::string, std::string> process_env = {{"OKX_API_KEY", credentials_.key},
                                                    {"OKX_API_SECRET", credentials_.secret},
                                                    {"OKX_API_PASSPHRASE", credentials_.passphrase},
                                                    {"ZARN_ACCOUNTANT_SNAPSHOT_SECONDS", "0"}};
  // Applied last, so a caller's value replaces a default of the same name.
  for (const auto& [key, value] : env) process_env[key] = value;
  ProcessSpec spec = bot_process(home(), work(), settings_, process_env);
  spec.timeout_seconds = 120;
  return spec;
}

// The result of the wait is not looked at: SIGTERM is sent even when the scans were not reached in
// time, and the caller judges by the process result.
ProcessResult run_scans(const ProcessSpec& spec, int scans, double timeout_seconds) {
  ChildProcess bot(spec);
  bot.wait_for_count("] Storm lock=", static_cast<size_t>(scans), timeout_seconds);
  bot.send_signal(SIGTERM);
  return bot.wait(30);
}

// Returns 0 when the status file cannot be opened or has no VmRSS line.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // Skips the six characters of the label; atol then passes over blanks and stops at the unit,
    // so "VmRSS:  20480 kB" gives 20480.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

}  // namespace zarner::test
