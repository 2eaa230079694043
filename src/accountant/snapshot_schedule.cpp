// The interval runs from start to start: the clock is read before the
// snapshot and that reading becomes the time of the last one.
#include "accountant/snapshot_schedule.h"

#include <utility>

#include "accountant/accountant_settings.h"
#include "accountant/equity_snapshot.h"
#include "accountant/scoreboard.h"
#include "common/clock.h"

namespace zarner {
namespace {

std::function<double()>& injected_clock() {
  static std::function<double()> clock;
  return clock;
}

double schedule_now() { return injected_clock() ? injected_clock()() : monotonic_seconds(); }

}  // namespace

std::optional<SnapshotReport> maybe_snapshot(OKXClient& client, const std::string& db_path,
                                             const std::vector<std::string>& zarn_coins,
                                             const std::vector<SummaryRow>& managed_rows, bool force) {
  const AccountantSettings& s = accountant_settings();
  if (!s.ACCOUNTANT_ENABLED) return std::nullopt;
  const double now = schedule_now();
  double& last = _last_snapshot_monotonic();
  if (!force && last > 0 && now - last < static_cast<double>(s.ACCOUNTANT_SNAPSHOT_SECONDS)) return std::nullopt;
  SnapshotReport report = take_snapshot(client, db_path, zarn_coins, managed_rows);
  last = now;
  print_accountant_report(report);
  return report;
}

void set_snapshot_clock_for_testing(std::function<double()> clock) { injected_clock() = std::move(clock); }

}  // namespace zarner
