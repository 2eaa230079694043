// Scan benchmark: runs the built bot against the in-process local exchange with
// ZARN_SCAN_SECONDS=0 and reports the cost of one scan (CPU, wall time,
// requests, connections) and the peak memory, for an empty ledger and for a
// ledger with a long history. The per-scan figures are the difference of a
// short and a long run, so the start-up is not counted.
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.h"
#include "common/number_text.h"
#include "common/settings.h"
#include "common/sqlite_db.h"
#include "ledger/store.h"
#include "support/local_exchange.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace zarner;

constexpr int kShortScans = 10;          // the run whose cost is taken off the long run's
constexpr int kScenarioStart = 100;      // minutes of market history before the first scan
constexpr int kStallSeconds = 120;       // longest wait for the bot's next scan
constexpr int kStopSeconds = 30;         // longest wait for the bot's end after Ctrl-C
constexpr std::string_view kScanDone = "[ACCOUNTANT] DRY RUN";  // the last line of each dry-run scan

// A command-line argument: its name, its bounds and its value when it is left out.
struct Argument {
  const char* name;
  int low, high, fallback;
};
// SCANS is bounded by the time a run takes, HISTORY by the trade ledger that is
// built in memory before it is written (about 130 bytes a trade).
constexpr Argument kScansArgument{"SCANS", kShortScans + 1, 100000, 300};
constexpr Argument kHistoryArgument{"HISTORY", 0, 1000000, 100000};

struct Options {
  int scans;
  int history;
};

// A bad command line (exit status 2): its text follows the usage.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A run that failed or whose figures cannot be formed (exit status 1).
struct BenchFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void require(bool ok, const std::string& what) {
  if (!ok) throw BenchFailure(what);
}

// An argument as given, in quotes, with quotes and control characters escaped
// so that the usage stays on one line.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Decimal digits only (no sign, blank, point or exponent) naming a value within the bounds.
int whole_number(std::string_view text, const Argument& argument) {
  const bool digits =
      !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  int value = 0;
  const bool read = digits && std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
  if (!read || value < argument.low || value > argument.high) {
    throw UsageError(std::string(argument.name) + " must be a whole number from " + std::to_string(argument.low) +
                     " to " + std::to_string(argument.high) + ", not " + quoted(text));
  }
  return value;
}

Options parse_options(int argc, char** argv) {
  if (argc > 3) throw UsageError("takes at most two arguments, not " + std::to_string(argc - 1));
  return {argc > 1 ? whole_number(argv[1], kScansArgument) : kScansArgument.fallback,
          argc > 2 ? whole_number(argv[2], kHistoryArgument) : kHistoryArgument.fallback};
}

// A calm market in which nothing is bought, long enough that it still moves at
// the last scan: the market steps once a scan (the SOL ticker), and the bot may
// make a few more scans before the Ctrl-C reaches it.
std::string scenario(int scans) {
  nlohmann::ordered_json btc = nlohmann::ordered_json::array(), sol = nlohmann::ordered_json::array();
  for (int k = 0; k < kScenarioStart + 2 * scans + 1000; ++k) {
    btc.push_back(50000.0 + (k % 3) * 5.0);
    sol.push_back(150.0 + ((k % 2) ? 0.3 : -0.3));  // RSI 50: no signal, nothing is bought
  }
  nlohmann::ordered_json doc;
  doc["start"] = kScenarioStart;
  doc["clock"] = {{"mode", "step"}, {"driver", "SOL-USDT"}};
  doc["instruments"] = nlohmann::ordered_json::array(
      {{{"instId", "BTC-USDT"}, {"prices", btc}}, {{"instId", "SOL-USDT"}, {"prices", sol}}});
  return doc.dump();
}

// A lot table and trade table of `rows` closed trades, and the same in the trade ledger.
void write_history(const fs::path& work, int rows) {
  fs::create_directories(work / "data");
  fs::create_directories(work / "logs");
  mutable_settings().DB_PATH = (work / "data" / "zarner.db").string();
  init_db();
  SqliteDb db(settings().DB_PATH);
  Transaction tx(db, Transaction::Kind::immediate);
  Statement lot = db.prepare(
      "INSERT INTO zarn_lots(symbol, entry_price, qty, cost_usdt, status, created_at) VALUES(?, ?, 0, 0, 'CLOSED', ?)");
  Statement trade = db.prepare(
      "INSERT INTO zarn_trades(symbol, side, price, qty, usdt_value, reason, timestamp_utc) VALUES(?, ?, ?, ?, ?, ?, ?)");
  std::string csv = "timestamp_utc,symbol,action,price,qty,usdt,layer_count,avg_cost,pnl_pct,pnl_usdt,reason\r\n";
  const std::int64_t day_us = 86400LL * 1000000;
  for (int i = 0; i < rows; ++i) {
    std::string ts = iso_from_micros(utc_now_micros() - day_us * 400 + i * 1000000LL);
    bool sell = i % 2 == 1;
    lot.reset();
    lot.bind_all(std::string("SOL-USDT"), 150.0, ts);
    lot.run();
    trade.reset();
    trade.bind_all(std::string("SOL-USDT"), std::string(sell ? "SELL" : "BUY"), 150.0, 0.02, 3.0,
                   std::string(sell ? "sell_exact_layer:id=1:order=x:dry_run" : "first_layer_rsi=30.00:order=x:dry_run"),
                   ts);
    trade.run();
    csv += ts + ",SOL-USDT," + (sell ? "SELL" : "BUY") + ",150.0,0.02,3.0,1,150.0," + (sell ? "1.25,0.0375" : ",") +
           "," + (sell ? "sell_exact_layer:id=1" : "first_layer_rsi=30.00") + "\r\n";
  }
  tx.commit();
  test::write_file(work / "logs" / "zarner_trades.csv", csv);
}

// The trades the store holds after a run: the history, if the bot traded nothing.
std::int64_t trade_count(const fs::path& work) {
  SqliteDb db((work / "data" / "zarner.db").string());
  Statement count = db.prepare("SELECT COUNT(*) FROM zarn_trades");
  require(count.step(), "the store's trade count could not be read");
  return count.column_int64(0);
}

// How the bot ended, and its last line on standard error, if any.
std::string ending_text(const test::ProcessResult& r) {
  std::string text = "exit status " + std::to_string(r.exit_code);
  if (r.timed_out) {
    text = "no exit status within " + std::to_string(kStopSeconds) + " s";
  } else if (r.exit_code < 0) {
    text = "killed by a signal";
  }
  const std::string err = r.err.substr(0, r.err.find_last_not_of("\r\n") + 1);
  if (!err.empty()) text += ": " + err.substr(err.find_last_of('\n') + 1);
  return text;
}

// Waits until the bot has reported `scans` scans; a bot that ends first or
// makes no scan for kStallSeconds is a failure.
void wait_for_scans(test::ChildProcess& child, test::OutputCounter& counter, size_t scans) {
  size_t seen = counter.count(child.out());
  double last_scan = monotonic_seconds();
  while (seen < scans) {
    const std::string progress = std::to_string(seen) + " of " + std::to_string(scans) + " scans";
    if (child.output_closed()) {
      throw BenchFailure("the bot ended after " + progress + " (" + ending_text(child.wait(kStopSeconds)) + ")");
    }
    require(monotonic_seconds() - last_scan < kStallSeconds,
            "the bot made no scan for " + std::to_string(kStallSeconds) + " s after " + progress);
    child.poll_output(100);
    if (const size_t now = counter.count(child.out()); now > seen) {
      seen = now;
      last_scan = monotonic_seconds();
    }
  }
}

// Stops the bot as a user would; it must end at once and without an error.
test::ProcessResult stop(test::ChildProcess& child) {
  child.send_signal(SIGINT);
  test::ProcessResult r = child.wait(kStopSeconds);
  require(!r.timed_out, "the bot did not end within " + std::to_string(kStopSeconds) + " s of Ctrl-C");
  require(r.exit_code == 0, "after Ctrl-C the bot ended with " + ending_text(r));
  return r;
}

// The exchange the runs share, the scenario each run starts from, and their folder.
struct Bench {
  Options options;
  std::string scenario_text;
  test::TempDir dir;
  test::LocalExchange ex;
  explicit Bench(const Options& o) : options(o), scenario_text(scenario(o.scans)), ex(scenario_text) {}
};

struct Run {
  size_t scans = 0;  // scans the bot reported, counting those made before Ctrl-C reached it
  double cpu = 0, wall = 0;
  size_t requests = 0, connections = 0;
  long rss_kib = 0;
};

// A run's fresh folders: the history written in `work`, and in `home` the
// settings file that points the bot at the exchange.
struct RunFolders {
  fs::path home, work;
};

RunFolders prepare_folders(const Bench& bench, const fs::path& root, int history) {
  const RunFolders folders{root / "home", root / "work"};
  fs::remove_all(root);
  fs::create_directories(folders.home / ".zarner");
  fs::create_directories(folders.work);
  if (history > 0) write_history(folders.work, history);
  test::write_private_file(folders.home / ".zarner" / ".env", "OKX_BASE_URL=" + bench.ex.base_url() +
                                                                  "\nZARN_COINS=SOL-USDT\nZARN_SCAN_SECONDS=0\n");
  return folders;
}

// The requests the exchange logged since the run started, and on how many connections.
void count_requests(Run& run, const std::vector<local_okx::LoggedRequest>& log) {
  std::set<std::uint64_t> connections;
  for (const auto& request : log) connections.insert(request.connection_id);
  run.requests = log.size();
  run.connections = connections.size();
}

Run run_bot(Bench& bench, const fs::path& root, int scans, int history) {
  const RunFolders folders = prepare_folders(bench, root, history);
  bench.ex->load_scenario_text(bench.scenario_text);  // the market back at its start
  bench.ex->clear_request_log();
  Run run;
  const double start = monotonic_seconds();
  test::ChildProcess child({ZARNER_BIN, {}, test::base_env(folders.home), folders.work});
  test::OutputCounter counter{std::string(kScanDone)};
  wait_for_scans(child, counter, static_cast<size_t>(scans));
  const test::ProcessResult r = stop(child);
  run.wall = monotonic_seconds() - start;
  run.scans = counter.count(r.out);
  run.cpu = r.cpu_seconds;
  run.rss_kib = r.max_rss_kib;
  const std::int64_t trades = trade_count(folders.work);
  require(trades == history, "the bot traded during the run: the store's trade count went from " +
                                 std::to_string(history) + " to " + std::to_string(trades));
  count_requests(run, bench.ex->request_log());
  return run;
}

// The figure of the long run `b` less the short run `a`, which must be above it.
double above(double b, double a, const char* what) {
  require(b > a, std::string("the long run's ") + what + " (" + plain_number(b) + ") is not above the short run's (" +
                     plain_number(a) + ")");
  return b - a;
}

void report(Bench& bench, const char* name, const char* folder, int history) {
  Run a = run_bot(bench, bench.dir.path() / folder, kShortScans, history);
  Run b = run_bot(bench, bench.dir.path() / folder, bench.options.scans, history);
  require(a.requests > 0 && b.requests > 0, "no request reached the exchange");
  require(b.connections > 0, "no connection to the exchange was counted");
  const double n = above(static_cast<double>(b.scans), static_cast<double>(a.scans), "scan count");
  const double cpu = above(b.cpu, a.cpu, "CPU seconds"), wall = above(b.wall, a.wall, "wall seconds");
  const double requests = above(static_cast<double>(b.requests), static_cast<double>(a.requests), "request count");
  std::printf("%-26s cpu/scan %7.3f ms  wall/scan %7.3f ms  requests/scan %5.2f  connections %zu  peak RSS %6.1f MB\n",
              name, cpu / n * 1000, wall / n * 1000, requests / n, b.connections, b.rss_kib / 1024.0);
  std::fflush(stdout);
}

// A failure's text on one line, whatever the library that threw put in it.
std::string one_line(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parse_options(argc, argv);
    Bench bench(options);
    std::printf("%d scans per run, history of %d trades\n", options.scans, options.history);
    report(bench, "empty ledger", "empty", 0);
    report(bench, "long history", "history", options.history);
    return 0;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "usage: scan_bench [SCANS] [HISTORY]: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scan_bench: %s\n", one_line(e.what()).c_str());
    return 1;
  }
}
