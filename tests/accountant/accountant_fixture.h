// Fixtures of the accountant tests: a scripted client answering the three
// balance questions (recorded, failing on demand), and per test a fresh
// database, report paths and clocks, with the settings restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "accountant/accountant_settings.h"
#include "accountant/accountant_store.h"
#include "accountant/snapshot_schedule.h"
#include "common/clock.h"
#include "common/errors.h"
#include "common/sqlite_db.h"
#include "exchange/okx_client.h"
#include "support/temp_dir.h"

namespace zarner::test {

// 2026-01-02T03:04:05.123456+00:00.
inline constexpr std::int64_t kAccountantNowMicros = 1767323045LL * 1000000 + 123456;

// Each override notes its question in `calls` before it can fail, so a refused question is still
// listed there. The failure flags stay set until a test clears them, and the bool argument of the
// three questions is ignored.
class BalanceClient : public OKXClient {
 public:
  double equity = 0.0;
  std::map<std::string, double> free;   // available_balance by currency
  std::map<std::string, double> total;  // total_balance by currency (0.0 when missing)
  bool fail_equity = false;
  bool fail_balances = false;
  std::function<void()> on_equity;  // runs inside total_equity_usdt, before it answers

  std::vector<std::string> calls;  // "equity", "available USDT", "total BTC", in order

  double total_equity_usdt(bool) override {
    calls.push_back("equity");
    // The hook runs before the flag and the figure are read, so it can still change `equity` or
    // `fail_equity` for this very answer.
    if (on_equity) on_equity();
    if (fail_equity) throw OkxApiError("OKX private API error: balance refused", "50001");
    return equity;
  }
  double available_balance(const std::string& ccy, bool) override {
    calls.push_back("available " + ccy);
    if (fail_balances) throw TransportError("OKX request failed after 6 attempts: connection refused");
    return lookup(free, ccy);
  }
  double total_balance(const std::string& ccy, bool) override {
    calls.push_back("total " + ccy);
    if (fail_balances) throw TransportError("OKX request failed after 6 attempts: connection refused");
    return lookup(total, ccy);
  }

 private:
  // A coin absent from the map answers 0.0 and is not added to it. A stored value comes back as it
  // is, nan and negatives included.
  static double lookup(const std::map<std::string, double>& balances, const std::string& ccy) {
    auto it = balances.find(ccy);
    return it == balances.end() ? 0.0 : it->second;
  }
};

class AccountantTest : public ::testing::Test {
 protected:
  // The settings are copied into saved_ before the body redirects the two report paths into the
  // temporary folder. Both clocks capture `this` and read the members when asked, so a test moves
  // time by changing utc_micros_ or monotonic_.
  AccountantTest() : saved_(accountant_settings()) {
    s().ACCOUNTANT_REPORT_JSON = dir_.file("report.json");
    s().ACCOUNTANT_SNAPSHOTS_CSV = dir_.file("snapshots.csv");
    set_utc_clock_for_testing([this] { return utc_micros_; });
    set_snapshot_clock_for_testing([this] { return monotonic_; });
    _last_snapshot_monotonic() = 0.0;
  }
  // The clocks must be taken out here, as they point into this object. The snapshot mark lives
  // outside the fixture, so it goes back to 0.0 lest it reach the next test.
  ~AccountantTest() override {
    mutable_accountant_settings() = saved_;
    set_utc_clock_for_testing(nullptr);
    set_snapshot_clock_for_testing(nullptr);
    _last_snapshot_monotonic() = 0.0;
  }

  AccountantSettings& s() { return mutable_accountant_settings(); }
  std::string db() const { return dir_.file("zarner.db"); }
  std::string report_path() const { return dir_.file("report.json"); }
  std::string csv_path() const { return dir_.file("snapshots.csv"); }

  // Opens a connection of its own, so it counts committed rows. The table must exist; its name
  // goes into the SQL text because SQLite cannot bind one.
  std::int64_t count_rows(const std::string& table) {
    SqliteDb conn(db());
    Statement q = conn.prepare("SELECT COUNT(*) FROM " + table);
    q.step();
    return q.column_int64(0);
  }

  TempDir dir_;
  std::int64_t utc_micros_ = kAccountantNowMicros;
  double monotonic_ = 1000.0;

 private:
  AccountantSettings saved_;
};

}  // namespace zarner::test
