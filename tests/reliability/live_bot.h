// The built bot trading live against the in-process local exchange: a market
// that swings often enough to buy and sell many times, the bot's folders and
// settings, and the credentials it signs with (given in its environment only).
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "local_okx.h"
#include "support/bot_process.h"
#include "support/local_exchange.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace zarner::test {

inline constexpr const char* kTradedPair = "SOL-USDT";

// True when the long versions run (ZARNER_SOAK=1, as scripts/soak sets it).
bool soak_mode();
// `short_count` in scripts/test, `soak_count` under scripts/soak.
int scaled(int short_count, int soak_count);

// SOL-USDT swinging about 3 % around 100 with a 12-minute period, BTC calm,
// 80 minutes of history, `minutes` more; step clock driven by SOL-USDT (one
// minute per scan), 1000 USDT, fee rate 0.001.
std::string swinging_scenario(int minutes);

// A figure line for scripts/soak: "FIGURE <name>: <text>" on standard output.
void print_figure(const std::string& name, const std::string& text);

class LiveBot {
 public:
  // The exchange must outlive the bot; `credentials` are set on it too.
  LiveBot(LocalExchange& exchange, const local_okx::Credentials& credentials);

  // The bot's process: settings file in its home folder, credentials and
  // `env` in its environment.
  ProcessSpec spec(const std::map<std::string, std::string>& env = {}) const;

  std::filesystem::path home() const { return dir_.path() / "home"; }
  std::filesystem::path work() const { return dir_.path() / "work"; }
  std::filesystem::path db() const { return work() / "data" / "zarner.db"; }
  std::filesystem::path trade_ledger() const { return work() / "logs" / "zarner_trades.csv"; }
  std::filesystem::path heartbeat() const { return work() / "zarner_heartbeat.txt"; }
  std::filesystem::path report() const { return work() / "velloran_accountant_latest.json"; }
  std::filesystem::path snapshots() const { return work() / "velloran_equity_snapshots.csv"; }
  const local_okx::Credentials& credentials() const { return credentials_; }

 private:
  TempDir dir_;
  local_okx::Credentials credentials_;
  std::map<std::string, std::string> settings_;  // the settings file
};

// Starts the bot, lets it run until it has printed `scans` scan headers (or
// the time runs out), then stops it with SIGTERM; the whole output.
ProcessResult run_scans(const ProcessSpec& spec, int scans, double timeout_seconds);

// Resident memory of a running process in KiB (VmRSS), 0 when unknown.
long resident_kib(pid_t pid);

}  // namespace zarner::test
