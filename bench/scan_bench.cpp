// Scan benchmark: runs the built bot against the in-process local exchange with
// ZARN_SCAN_SECONDS=0 and reports the cost of one scan (CPU, wall time,
// requests, connections) and the peak memory, for an empty ledger and for a
// ledger with a long history. The per-scan figures are the difference of a
// short and a long run, so the start-up is not counted.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "common/clock.h"
#include "common/settings.h"
#include "common/sqlite_db.h"
#include "ledger/store.h"
#include "support/local_exchange.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace zarner;

std::string scenario() {
  nlohmann::ordered_json btc = nlohmann::ordered_json::array(), sol = nlohmann::ordered_json::array();
  for (int k = 0; k < 2000; ++k) {
    btc.push_back(50000.0 + (k % 3) * 5.0);
    sol.push_back(150.0 + ((k % 2) ? 0.3 : -0.3));  // RSI 50: no signal, nothing is bought
  }
  nlohmann::ordered_json doc;
  doc["start"] = 100;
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
  std::FILE* f = std::fopen((work / "logs" / "zarner_trades.csv").c_str(), "wb");
  std::fwrite(csv.data(), 1, csv.size(), f);
  std::fclose(f);
}

struct Run {
  double cpu = 0, wall = 0;
  size_t requests = 0, connections = 0;
  long rss_kib = 0;
};

Run run_bot(test::LocalExchange& ex, const fs::path& root, int scans, int history) {
  fs::path home = root / "home", work = root / "work";
  fs::remove_all(root);
  fs::create_directories(home / ".zarner");
  fs::create_directories(work);
  if (history > 0) write_history(work, history);
  test::write_private_file(home / ".zarner" / ".env", "OKX_BASE_URL=" + ex.base_url() +
                                                  "\nZARN_COINS=SOL-USDT\nZARN_SCAN_SECONDS=0\n");
  ex->clear_request_log();
  test::ProcessSpec spec{ZARNER_BIN, {}, test::base_env(home), work, 600};
  double start = monotonic_seconds();
  test::ChildProcess child(spec);
  if (!child.wait_for_count("[ACCOUNTANT] DRY RUN", static_cast<size_t>(scans), 600)) {
    std::fprintf(stderr, "the bot did not finish %d scans:\n%s\n", scans, child.out().c_str());
    std::exit(1);
  }
  child.send_signal(SIGINT);
  test::ProcessResult r = child.wait(30);
  Run run;
  run.wall = monotonic_seconds() - start;
  run.cpu = r.cpu_seconds;
  run.rss_kib = r.max_rss_kib;
  std::set<std::uint64_t> conns;
  for (const auto& req : ex->request_log()) conns.insert(req.connection_id);
  run.requests = ex->request_log().size();
  run.connections = conns.size();
  return run;
}

void report(const char* name, test::LocalExchange& ex, const fs::path& root, int scans, int history) {
  const int short_scans = 10;
  Run a = run_bot(ex, root, short_scans, history);
  Run b = run_bot(ex, root, scans, history);
  const double n = scans - short_scans;
  std::printf("%-26s cpu/scan %7.3f ms  wall/scan %7.3f ms  requests/scan %5.2f  connections %zu  peak RSS %6.1f MB\n",
              name, (b.cpu - a.cpu) / n * 1000, (b.wall - a.wall) / n * 1000,
              static_cast<double>(b.requests - a.requests) / n, b.connections, b.rss_kib / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  int scans = argc > 1 ? std::atoi(argv[1]) : 300;
  int history = argc > 2 ? std::atoi(argv[2]) : 100000;
  test::TempDir dir;
  test::LocalExchange ex(scenario());
  std::printf("%d scans per run, history of %d trades\n", scans, history);
  report("empty ledger", ex, dir.path() / "empty", scans, 0);
  report("long history", ex, dir.path() / "history", scans, history);
  return 0;
}
