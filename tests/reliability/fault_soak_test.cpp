// The built bot trading live while every endpoint of the exchange misbehaves at
// random: it must never stop by itself, its memory must stay flat, the books
// must agree with the exchange afterwards, and no credential or signature may
// reach its console or any file it writes.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "books_check.h"
#include "common/clock.h"
#include "live_bot.h"

namespace zarner::test {
namespace {

using local_okx::FaultKind;

// Longer than the client's 15-second stall limit.
constexpr int kPastStallLimitMs = 16000;

local_okx::RandomFaults every_kind_of_fault() {
  local_okx::RandomFaults faults;
  faults.rate = 0.04;
  faults.seed = 77;
  for (FaultKind kind : {FaultKind::http_429, FaultKind::rate_limit_200, FaultKind::unavailable_503,
                         FaultKind::html_500, FaultKind::not_json, FaultKind::empty_body,
                         FaultKind::close_connection, FaultKind::cut_body, FaultKind::drop_answer}) {
    faults.kinds.push_back({kind, 1.0, 0, -1});
  }
  faults.kinds.push_back({FaultKind::slow, 1.0, 300, -1});
  faults.kinds.push_back({FaultKind::delay_answer, 1.0, 300, -1});
  // Past the stall limit: each costs the bot 15 seconds, so only a few.
  faults.kinds.push_back({FaultKind::slow, 0.5, kPastStallLimitMs, scaled(1, 5)});
  faults.kinds.push_back({FaultKind::delay_answer, 0.5, kPastStallLimitMs, scaled(0, 4)});
  return faults;
}

// Orders fill at once, after a few looks, in part before a cancel, or stay
// working past the fill wait (each of those holds the pair for a while). Each
// look costs the bot half a second, so the short version has fewer of them.
std::vector<local_okx::OrderScript> order_mix(std::mt19937& rng, int count, int long_working) {
  std::vector<local_okx::OrderScript> scripts;
  const int looked_at = scaled(3, 5);  // of 20
  for (int i = 0; i < count; ++i) {
    const int pick = static_cast<int>(rng() % 20);
    if ((pick == 0 || i == 10) && long_working-- > 0) {
      scripts.push_back(local_okx::OrderScript::live_then_filled(40));
    } else if (pick < 18 - looked_at) {
      scripts.push_back(local_okx::OrderScript::filled_at_once());
    } else if (pick < 18) {
      scripts.push_back(local_okx::OrderScript::live_then_filled(1 + static_cast<int>(rng() % 2)));
    } else {
      scripts.push_back(local_okx::OrderScript::partly_filled_then_canceled(0.25 + 0.5 * (rng() % 2)));
    }
  }
  return scripts;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every place where a secret must never be: the console and every file of the
// working folder and the home folder.
int sentinel_hits(const LiveBot& bot, const std::vector<std::string>& secrets, const std::string& console,
                  std::string& where) {
  std::vector<std::pair<std::string, std::string>> texts = {{"console", console}};
  for (const auto& root : {bot.work(), bot.home()}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) texts.emplace_back(entry.path().string(), read_file(entry.path()));
    }
  }
  int hits = 0;
  for (const auto& [name, text] : texts) {
    for (const std::string& secret : secrets) {
      if (!secret.empty() && text.find(secret) != std::string::npos) {
        ++hits;
        where += name + " ";
      }
    }
  }
  return hits;
}

// The faulted run: at least `min_scans` scans, then on until the exchange has
// filled more than `floor` orders. How many orders a stretch of scans makes
// depends on the machine (an order whose placement never reached the exchange
// holds its pair for a wall-clock minute, however fast the scans run), so the
// run is bounded by time instead: past `limit_seconds` it stops and fails.
struct SoakBounds {
  int min_scans;
  int floor;
  int limit_seconds;
  int max_scans;  // the market's path, a minute a scan: it stands still after it
};

// A scan takes about 25 ms here once the stalls are over; the path holds 250
// scans a second until the time limit, so that no machine runs out of market.
constexpr int kMaxScansPerSecond = 250;

SoakBounds soak_bounds() {
  const int min_scans = scaled(200, 2000);
  const int limit_seconds = scaled(180, 1080);
  return {min_scans, min_scans / 20, limit_seconds, limit_seconds * kMaxScansPerSecond};
}

// The end of the header line of every scan.
const char* const kScanHeader = "] Storm lock=";

struct FaultedRun {
  int scans = 0;   // scans finished
  int filled = 0;  // orders the exchange had filled when the run stopped
  double seconds = 0;
  long rss_at_100 = 0, rss_at_end = 0;
  bool still_running = false;
  ProcessResult result;
};

// Runs the bot until the bounds are met, the time is up, the market's path
// ends or the bot ends by itself; then stops it.
FaultedRun run_faulted(const ProcessSpec& spec, LocalExchange& exchange, const SoakBounds& bounds) {
  FaultedRun run;
  const double start = monotonic_seconds();
  ChildProcess child(spec);
  if (child.wait_for_count(kScanHeader, 100, bounds.limit_seconds)) run.rss_at_100 = resident_kib(child.pid());
  OutputCounter headers(kScanHeader);
  double next_look = 0;
  for (;;) {
    run.scans = std::max(0, static_cast<int>(headers.count(child.out())) - 1);
    const double now = monotonic_seconds();
    if (run.scans >= bounds.min_scans && now >= next_look) {
      run.filled = filled_order_count(exchange.exchange());
      next_look = now + 1.0;
      if (run.filled > bounds.floor) break;
    }
    if (child.output_closed() || now - start > bounds.limit_seconds || run.scans >= bounds.max_scans) break;
    child.poll_output(200);
  }
  run.seconds = monotonic_seconds() - start;
  run.rss_at_end = resident_kib(child.pid());
  run.still_running = !child.output_closed();
  child.send_signal(SIGTERM);
  run.result = child.wait(60);
  run.filled = filled_order_count(exchange.exchange());
  return run;
}

// Why the run's order floor was not met, for the failure message.
std::string shortfall(const FaultedRun& run, const SoakBounds& bounds) {
  std::string why = "only " + std::to_string(run.filled) + " orders filled in " + std::to_string(run.scans) +
                    " scans and " + std::to_string(static_cast<int>(run.seconds)) + " s, more than " +
                    std::to_string(bounds.floor) + " are needed to prove anything: ";
  if (!run.still_running) return why + "the bot ended";
  if (run.scans >= bounds.max_scans)
    return why + "the market's path of " + std::to_string(bounds.max_scans) + " minutes ran out (more than " +
           std::to_string(kMaxScansPerSecond) + " scans a second)";
  return why + "the time limit of " + std::to_string(bounds.limit_seconds) + " s passed";
}

std::string scans_figure(const FaultedRun& run, const SoakBounds& bounds) {
  return std::to_string(run.scans) + " scans in " + std::to_string(static_cast<int>(run.seconds)) + " s (at least " +
         std::to_string(bounds.min_scans) + ", then on until more than " + std::to_string(bounds.floor) +
         " orders filled, within " + std::to_string(bounds.limit_seconds) +
         " s), the bot never ended by itself: " + (run.still_running ? "yes" : "no");
}

TEST(FaultSoak, TradesThroughRandomFaultsOnEveryEndpointWithoutLossOrLeak) {
  const SoakBounds bounds = soak_bounds();
  std::mt19937 rng(424242);
  LocalExchange exchange(swinging_scenario(bounds.max_scans + 100));
  exchange->script_orders(order_mix(rng, bounds.min_scans, scaled(1, 6)));
  const local_okx::Credentials sentinel{"SENTINELkey7f3a9c1e5b", "SENTINELsecret2d8e4f6a0c", "SENTINELpass9b1d3f", false};
  LiveBot bot(exchange, sentinel);
  exchange->set_random_faults(every_kind_of_fault());

  const FaultedRun run = run_faulted(bot.spec(), exchange, bounds);
  const ProcessResult& soak = run.result;
  ASSERT_GT(run.rss_at_100, 0) << "the bot did not reach scan 100: " << soak.out.substr(0, 3000);
  ASSERT_GE(run.scans, bounds.min_scans) << "only " << run.scans << " of " << bounds.min_scans << " scans ran in "
                                         << static_cast<int>(run.seconds) << " s";
  EXPECT_TRUE(run.still_running) << "the bot ended by itself";
  EXPECT_EQ(soak.exit_code, 0);

  // The faults stop; one more start settles whatever the stop left working.
  exchange->set_random_faults({});
  const ProcessResult settle = run_scans(bot.spec(), 3, 120);
  EXPECT_EQ(settle.exit_code, 0);

  std::map<std::string, int> faults;
  std::set<std::string> secrets = {sentinel.key, sentinel.secret, sentinel.passphrase};
  for (const auto& request : exchange.requests()) {
    if (!request.fault.empty()) ++faults[request.fault];
    const std::string signature = request.header("OK-ACCESS-SIGN");
    if (!signature.empty()) secrets.insert(signature);
  }
  std::string where;
  const int hits = sentinel_hits(bot, {secrets.begin(), secrets.end()}, soak.out + soak.err + settle.out + settle.err,
                                 where);
  EXPECT_EQ(hits, 0) << "secrets found in: " << where;

  const BooksFigures books = check_books(bot, exchange.exchange(), 0);
  EXPECT_TRUE(books.problems.empty()) << problems_text(books);
  EXPECT_GT(run.filled, bounds.floor) << shortfall(run, bounds);
  EXPECT_LE(run.rss_at_end, run.rss_at_100 + run.rss_at_100 / 10)
      << "resident memory grew from " << run.rss_at_100 << " KiB";

  int injected = 0;
  std::string kinds;
  for (const auto& [kind, count] : faults) {
    injected += count;
    kinds += " " + kind + "=" + std::to_string(count);
  }
  print_figure("soak scans", scans_figure(run, bounds));
  print_figure("soak faults injected", std::to_string(injected) + ":" + kinds);
  print_figure("soak orders", "placed " + std::to_string(books.exchange_orders) + ", filled " +
                                  std::to_string(books.filled_orders) + ", booked " +
                                  std::to_string(books.booked_trades) + ", problems " +
                                  std::to_string(books.problems.size()));
  print_figure("soak memory", "resident " + std::to_string(run.rss_at_100) + " KiB at scan 100, " +
                                  std::to_string(run.rss_at_end) + " KiB at scan " + std::to_string(run.scans));
  print_figure("soak sentinel hits", std::to_string(hits) + " (" + std::to_string(secrets.size()) +
                                         " secrets and signatures looked for)");
}

}  // namespace
}  // namespace zarner::test
