// Shared fixtures of the strategy tests: a fresh ledger database per test with
// settings restored afterwards, a hand-moved wall clock, a scripted exchange
// client that counts its calls, and captured console output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/errors.h"
#include "exchange/okx_client.h"
#include "ledger/store.h"
#include "support/temp_dir.h"

namespace zarner::test {

// 2026-01-02T03:04:05+00:00.
inline constexpr std::int64_t kTestNowMicros = 1767323045LL * 1000000;

// The wall clock stands where the test puts it; the real one returns after.
class ManualClock {
 public:
  explicit ManualClock(std::int64_t micros = kTestNowMicros) : now_(micros) {
    set_utc_clock_for_testing([this] { return now_; });
  }
  ~ManualClock() { set_utc_clock_for_testing(nullptr); }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  void advance_seconds(double seconds) { now_ += static_cast<std::int64_t>(seconds * 1e6); }
  std::int64_t now() const { return now_; }
  // The ISO time text `seconds` before the current time.
  std::string iso_ago(double seconds) const {
    return iso_from_micros(now_ - static_cast<std::int64_t>(seconds * 1e6));
  }

 private:
  std::int64_t now_;
};

// A client whose ticker and candles come from the test, never the network.
class ScriptedClient : public OKXClient {
 public:
  double price = 100.0;
  std::vector<double> closes;  // oldest first
  bool fail_ticker = false;
  bool fail_candles = false;

  int ticker_calls = 0;
  int candle_calls = 0;
  std::vector<std::string> calls;  // "ticker SYMBOL" / "candles SYMBOL BAR LIMIT", in order

  double last_price(const std::string& inst_id) override {
    ++ticker_calls;
    calls.push_back("ticker " + inst_id);
    if (fail_ticker) throw ExchangeError("OKX public API error: ticker down");
    return price;
  }

  std::vector<CandleRow> candles(const std::string& inst_id, const std::string& bar, std::int64_t limit) override {
    ++candle_calls;
    calls.push_back("candles " + inst_id + " " + bar + " " + std::to_string(limit));
    if (fail_candles) throw TransportError("OKX request failed: connection refused");
    std::vector<CandleRow> rows;
    for (std::size_t i = 0; i < closes.size(); ++i) rows.push_back({static_cast<std::int64_t>(i) * 60000, closes[i]});
    return rows;
  }

  int exchange_calls() const { return ticker_calls + candle_calls; }
};

// A ledger database of its own for each test; settings and clock restored after.
class StrategyStoreTest : public ::testing::Test {
 protected:
  StrategyStoreTest() {
    settings_->DB_PATH = dir_.file("zarner.db");
    settings_->TRADES_CSV = dir_.file("trades.csv");
    init_db();
  }

  Settings& s() { return *settings_; }
  // Points the store at a file that cannot be opened, so any store access throws.
  void break_store() { settings_->DB_PATH = dir_.file("missing-folder/zarner.db"); }

  TempDir dir_;
  ScopedSettings settings_;
  ManualClock clock_;
};

// Captures what the code under test prints on standard output.
class CapturedOutput {
 public:
  CapturedOutput() { ::testing::internal::CaptureStdout(); }
  ~CapturedOutput() {
    if (!taken_) ::testing::internal::GetCapturedStdout();
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  std::string text() {
    taken_ = true;
    return ::testing::internal::GetCapturedStdout();
  }

 private:
  bool taken_ = false;
};

}  // namespace zarner::test
