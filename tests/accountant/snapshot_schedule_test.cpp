// When a snapshot is taken, with the schedule's monotonic clock moved by hand:
// the switch, the first call, the interval from start to start, force, and a
// failed snapshot retried at the next call.
#include "accountant/snapshot_schedule.h"

#include <filesystem>
#include <optional>

#include "accountant_fixture.h"

namespace zarner::test {
namespace {

namespace fs = std::filesystem;

class SnapshotSchedule : public AccountantTest {
 protected:
  SnapshotSchedule() {
    client_.equity = 100.0;
    client_.free["USDT"] = 100.0;
  }
  // One call with its console output kept in printed_, also when it throws.
  std::optional<SnapshotReport> call(bool force = false) {
    testing::internal::CaptureStdout();
    try {
      std::optional<SnapshotReport> report = maybe_snapshot(client_, db(), {"BTC-USDT"}, {}, force);
      printed_ = testing::internal::GetCapturedStdout();
      return report;
    } catch (...) {
      printed_ = testing::internal::GetCapturedStdout();
      throw;
    }
  }

  BalanceClient client_;
  std::string printed_;
};

TEST_F(SnapshotSchedule, CallsAtClockReadings) {
  struct Step {
    double clock;
    bool force;
    bool fail;
    bool taken;
  };
  struct Case {
    const char* name;
    bool enabled;
    std::int64_t interval;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"first call is due whatever the interval", true, 1'000'000'000, {{1000.0, false, false, true}}},
      {"interval boundary",
       true,
       3600,
       {{1000.0, false, false, true}, {4599.9, false, false, false}, {4600.0, false, false, true}}},
      {"interval 0", true, 0, {{1000.0, false, false, true}, {1000.0, false, false, true}}},
      {"negative interval", true, -5, {{1000.0, false, false, true}, {1000.5, false, false, true}}},
      {"force before the interval",
       true,
       3600,
       {{1000.0, false, false, true}, {1001.0, true, false, true}, {1002.0, false, false, false}}},
      {"failed snapshot retried at once",
       true,
       3600,
       {{1000.0, false, false, true},
        {4600.0, false, true, false},
        {4601.0, false, false, true},
        {4602.0, false, false, false}}},
      {"failed first snapshot keeps the time unset",
       true,
       3600,
       {{1000.0, false, true, false}, {1000.1, false, false, true}}},
      {"switch off", false, 3600, {{1000.0, false, false, false}, {9000.0, false, false, false}, {9001.0, true, false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s().ACCOUNTANT_ENABLED = c.enabled;
    s().ACCOUNTANT_SNAPSHOT_SECONDS = c.interval;
    _last_snapshot_monotonic() = 0.0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.clock);
      monotonic_ = step.clock;
      client_.fail_equity = step.fail;
      if (step.fail) {
        EXPECT_THROW(call(step.force), OkxApiError);
      } else {
        EXPECT_EQ(call(step.force).has_value(), step.taken);
        EXPECT_EQ(printed_.empty(), !step.taken) << printed_;
      }
    }
  }
}

TEST_F(SnapshotSchedule, SwitchOffDoesNothingAtAll) {
  s().ACCOUNTANT_ENABLED = false;
  bool clock_read = false;
  set_snapshot_clock_for_testing([&] {
    clock_read = true;
    return 1000.0;
  });
  EXPECT_FALSE(call(true).has_value());
  EXPECT_FALSE(call().has_value());
  EXPECT_FALSE(clock_read);
  EXPECT_TRUE(client_.calls.empty());
  EXPECT_EQ(printed_, "");
  EXPECT_EQ(_last_snapshot_monotonic(), 0.0);
  EXPECT_FALSE(fs::exists(db()));
  EXPECT_FALSE(fs::exists(report_path()));
  EXPECT_FALSE(fs::exists(csv_path()));
}

// A snapshot that itself takes 5 seconds, started at T, allows the next one at
// T + interval: the time is read before the snapshot, not after it.
TEST_F(SnapshotSchedule, IntervalRunsFromStartToStart) {
  s().ACCOUNTANT_SNAPSHOT_SECONDS = 3600;
  client_.on_equity = [this] { monotonic_ += 5.0; };
  monotonic_ = 1000.0;
  ASSERT_TRUE(call().has_value());
  EXPECT_EQ(_last_snapshot_monotonic(), 1000.0);
  monotonic_ = 4600.0;
  EXPECT_TRUE(call().has_value());
  EXPECT_EQ(_last_snapshot_monotonic(), 4600.0);
}

// A taken snapshot is stored, written and printed; the one refused by the
// schedule touches nothing.
TEST_F(SnapshotSchedule, TakenSnapshotLeavesItsRowsFilesAndScoreboard) {
  s().ACCOUNTANT_SNAPSHOT_SECONDS = 3600;
  std::optional<SnapshotReport> report = call();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(count_rows("accountant_snapshots"), 1);
  EXPECT_TRUE(fs::exists(report_path()));
  EXPECT_TRUE(fs::exists(csv_path()));
  EXPECT_EQ(printed_.rfind("\n" + std::string(120, '='), 0), 0u) << printed_;
  const std::size_t calls = client_.calls.size();
  monotonic_ += 10.0;
  EXPECT_FALSE(call().has_value());
  EXPECT_EQ(client_.calls.size(), calls);
  EXPECT_EQ(count_rows("accountant_snapshots"), 1);
}

}  // namespace
}  // namespace zarner::test
