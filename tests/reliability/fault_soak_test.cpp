// The built bot trading live while every endpoint of the exchange misbehaves at
// random: it must never stop by itself, its memory must stay flat, the books
// must agree with the exchange afterwards, and no credential or signature may
// reach its console or any file it writes.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "books_check.h"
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

TEST(FaultSoak, TradesThroughRandomFaultsOnEveryEndpointWithoutLossOrLeak) {
  const int scans = scaled(200, 2000);
  std::mt19937 rng(424242);
  LocalExchange exchange(swinging_scenario(scans + 100));
  exchange->script_orders(order_mix(rng, scans, scaled(1, 6)));
  const local_okx::Credentials sentinel{"SENTINELkey7f3a9c1e5b", "SENTINELsecret2d8e4f6a0c", "SENTINELpass9b1d3f", false};
  LiveBot bot(exchange, sentinel);
  exchange->set_random_faults(every_kind_of_fault());

  ChildProcess child(bot.spec());
  ASSERT_TRUE(child.wait_for_count("] Storm lock=", 100, 600)) << child.out().substr(0, 3000);
  const long rss_at_100 = resident_kib(child.pid());
  const bool reached = child.wait_for_count("] Storm lock=", static_cast<size_t>(scans) + 1, 1800);
  const long rss_at_end = resident_kib(child.pid());
  const bool still_running = !child.output_closed();
  child.send_signal(SIGTERM);
  const ProcessResult soak = child.wait(60);
  ASSERT_TRUE(reached) << "only part of the scans ran";
  EXPECT_TRUE(still_running) << "the bot ended by itself";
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
  EXPECT_GT(books.filled_orders, scans / 20) << "too few orders to prove anything";
  EXPECT_LE(rss_at_end, rss_at_100 + rss_at_100 / 10) << "resident memory grew from " << rss_at_100 << " KiB";

  int injected = 0;
  std::string kinds;
  for (const auto& [kind, count] : faults) {
    injected += count;
    kinds += " " + kind + "=" + std::to_string(count);
  }
  print_figure("soak scans", std::to_string(scans) + " scans, the bot never ended by itself: " +
                                 (still_running ? "yes" : "no"));
  print_figure("soak faults injected", std::to_string(injected) + ":" + kinds);
  print_figure("soak orders", "placed " + std::to_string(books.exchange_orders) + ", filled " +
                                  std::to_string(books.filled_orders) + ", booked " +
                                  std::to_string(books.booked_trades) + ", problems " +
                                  std::to_string(books.problems.size()));
  print_figure("soak memory", "resident " + std::to_string(rss_at_100) + " KiB at scan 100, " +
                                  std::to_string(rss_at_end) + " KiB at scan " + std::to_string(scans));
  print_figure("soak sentinel hits", std::to_string(hits) + " (" + std::to_string(secrets.size()) +
                                         " secrets and signatures looked for)");
}

}  // namespace
}  // namespace zarner::test
