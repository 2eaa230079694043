// The built bot trading live is killed with SIGKILL again and again, at each
// named moment of a live order's road and at random moments, and started
// again each time. After a last clean start the books must agree with the
// exchange: every fill booked once, no order twice, every file whole.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <random>
#include <thread>

#include "books_check.h"
#include "common/crash_point.h"
#include "common/sqlite_db.h"
#include "live_bot.h"

namespace zarner::test {
namespace {

const char* const kPoints[] = {
    crash_points::kOrderRecorded,      crash_points::kOrderPlaced,        crash_points::kFillWait,
    crash_points::kExecutionRecorded,  crash_points::kBookingTransaction, crash_points::kTradeLedgerWrite,
    crash_points::kHeartbeatWrite,     crash_points::kReportWrite,
};

// A mix of orders: most need a second look, so the fill wait is reached; some
// fill at once; some are canceled after a part filled.
std::vector<local_okx::OrderScript> order_mix(std::mt19937& rng, int count) {
  std::vector<local_okx::OrderScript> scripts;
  for (int i = 0; i < count; ++i) {
    const int pick = static_cast<int>(rng() % 10);
    if (pick < 6) {
      scripts.push_back(local_okx::OrderScript::live_then_filled(1));
    } else if (pick < 9) {
      scripts.push_back(local_okx::OrderScript::filled_at_once());
    } else {
      scripts.push_back(local_okx::OrderScript::partly_filled_then_canceled(0.5, 1));
    }
  }
  return scripts;
}

struct KillFigures {
  int kills = 0;
  int at_points = 0;
  int at_random = 0;
  std::map<std::string, int> by_point;
};

// One start: killed at the named point (or, when it is never reached in
// time, by the test), or after `random_ms` when no point is named.
bool run_until_killed(const LiveBot& bot, const std::string& point, int random_ms) {
  std::map<std::string, std::string> env;
  if (!point.empty()) env["ZARNER_CRASH_POINT"] = point;
  ChildProcess child(bot.spec(env));
  if (point.empty()) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(random_ms);
    while (std::chrono::steady_clock::now() < until && !child.output_closed()) child.poll_output(10);
    child.send_signal(SIGKILL);
  }
  const ProcessResult result = child.wait(20);
  return !result.timed_out && result.exit_code == -1;
}

// The next start comes as if a minute later: a pending record whose order
// never reached the exchange is believed unknown only once it is that old, and
// no placement of a killed bot is still on its way here.
void age_pending_record(const LiveBot& bot) {
  SqliteDb(bot.db().string())
      .exec("UPDATE zarn_state SET value=json_set(value, '$.written_at', '2026-01-01T00:00:00+00:00') "
            "WHERE key LIKE '%:pending_order' AND json_valid(value)");
}

TEST(CrashTest, BooksAgreeWithTheExchangeAfterKillsAtEveryMoment) {
  const int kills = scaled(12, 60);
  std::mt19937 rng(20240611);
  LocalExchange exchange(swinging_scenario(40 * kills));
  exchange->script_orders(order_mix(rng, 40 * kills));
  LiveBot bot(exchange, test_credentials());

  KillFigures figures;
  const int point_count = static_cast<int>(std::size(kPoints));
  for (int i = 0; i < kills; ++i) {
    // Two of three starts end at a named point (a later pass of it now and
    // then), the third at a random moment.
    std::string point;
    if (i % 3 != 2) {
      point = kPoints[(i - i / 3) % point_count];
      if (rng() % 3 == 0) point += ":" + std::to_string(2 + rng() % 2);
    }
    const bool killed = run_until_killed(bot, point, static_cast<int>(50 + rng() % 1500));
    ASSERT_TRUE(killed) << "start " << i << " (" << (point.empty() ? "random" : point) << ") was not killed";
    age_pending_record(bot);
    ++figures.kills;
    ++(point.empty() ? figures.at_random : figures.at_points);
    ++figures.by_point[point.empty() ? "random" : point.substr(0, point.find(':'))];
  }

  // A last start without a kill settles what the last kill left.
  const ProcessResult last = run_scans(bot.spec(), 3, 60);
  EXPECT_EQ(last.exit_code, 0) << last.out.substr(last.out.size() > 4000 ? last.out.size() - 4000 : 0);
  const BooksFigures books = check_books(bot, exchange.exchange(), kills);
  EXPECT_TRUE(books.problems.empty()) << problems_text(books);
  EXPECT_GT(books.filled_orders, kills / 2) << "too few orders to prove anything";

  std::string points;
  for (const auto& [name, count] : figures.by_point) points += " " + name + "=" + std::to_string(count);
  print_figure("crash kills survived", std::to_string(figures.kills) + " (" + std::to_string(figures.at_points) +
                                           " at named points, " + std::to_string(figures.at_random) +
                                           " at random moments):" + points);
  print_figure("crash orders", "placed " + std::to_string(books.exchange_orders) + ", filled " +
                                   std::to_string(books.filled_orders) + ", booked " +
                                   std::to_string(books.booked_trades) + ", ledger rows " +
                                   std::to_string(books.ledger_rows) + " (" + std::to_string(books.ledger_missing) +
                                   " lost to a kill after the commit), problems " +
                                   std::to_string(books.problems.size()));
}

}  // namespace
}  // namespace zarner::test
