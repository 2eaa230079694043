// The built bot trading live against the local exchange: the exchange's test
// key in the bot's settings file, a market on the step clock, a store that a
// test may fill before the start, and plain reads of what the run left: the
// store's rows, the trade ledger, and the signed requests the exchange received.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/bot_process.h"
#include "common/sqlite_db.h"
#include "ledger/store.h"
#include "step_market.h"
#include "support/local_exchange.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace zarner::test {

class LiveBot : public testing::Test {
 protected:
  using Settings = std::map<std::string, std::string>;

  // Starts the exchange; `demo` makes the test key a demo-trading key.
  void start_exchange(const std::string& scenario, bool demo = false) {
    exchange_ = std::make_unique<LocalExchange>(scenario);
    if (demo) exchange()->set_credentials(test_credentials(true));
  }
  LocalExchange& exchange() { return *exchange_; }

  // The bot in live mode on SOL-USDT: `extra` goes into its settings file,
  // `env` into its process environment (where the accountant's keys belong).
  ProcessSpec bot(const Settings& extra = {}, const Settings& env = {}) {
    const local_okx::Credentials key = test_credentials();
    Settings settings = {
        {"OKX_BASE_URL", exchange_->base_url()},
        {"OKX_API_KEY", key.key},
        {"OKX_API_SECRET", key.secret},
        {"OKX_API_PASSPHRASE", key.passphrase},
        {"ZARN_COINS", "SOL-USDT"},
        {"ZARN_DRY_RUN", "false"},
        {"ZARN_SCAN_SECONDS", "0"},
        {"ZARN_BUY_USDT", "5"},
        {"ZARN_MIN_SECONDS_BETWEEN_BUYS", "0"},
        {"ZARN_MIN_SECONDS_BETWEEN_SELLS", "0"},
        {"ZARN_BUY_SETTLEMENT_MINUTES", "0"},
    };
    for (const auto& [k, v] : extra) settings[k] = v;
    return bot_process(home(), work(), settings, env);
  }

  // Runs the bot until `line` has appeared `times` times on its output, then
  // stops it as a service manager would (SIGTERM); what it printed and its status.
  ProcessResult run_until(const ProcessSpec& spec, const std::string& line, size_t times = 1) {
    ChildProcess child(spec);
    const bool seen = child.wait_for_count(line, times, 30);
    child.send_signal(SIGTERM);
    ProcessResult result = child.wait(10);
    EXPECT_TRUE(seen) << "never saw " << line << " in:\n" << result.out;
    return result;
  }

  // Expects each of `parts` in `text`, each one after the one before it.
  static void expect_in_order(const std::string& text, const std::vector<std::string>& parts) {
    size_t from = 0;
    for (const std::string& part : parts) {
      const size_t at = text.find(part, from);
      EXPECT_NE(at, std::string::npos) << "missing, or out of order: " << part << "\nin:\n" << text;
      if (at == std::string::npos) return;
      from = at + part.size();
    }
  }

  std::filesystem::path home() const { return dir_.path() / "home"; }
  std::filesystem::path work() const { return dir_.path() / "work"; }
  std::string db() const { return (work() / "data" / "zarner.db").string(); }
  std::string ledger() const { return read_file(work() / "logs" / "zarner_trades.csv"); }

  // The store as the bot makes it, before its start; then `sql` runs on it.
  void prepare_store(const std::string& sql) {
    std::filesystem::create_directories(work() / "data");
    {
      ScopedSettings scoped;
      scoped->DB_PATH = db();
      init_db();
    }
    SqliteDb(db()).exec(sql);
  }

  // An open SOL-USDT lot, as a booked buy leaves it.
  static std::string open_lot(double entry_price, double qty, double cost) {
    return "INSERT INTO zarn_lots(symbol, entry_price, qty, cost_usdt, status, created_at) VALUES('SOL-USDT', " +
           nlohmann::json(entry_price).dump() + ", " + nlohmann::json(qty).dump() + ", " + nlohmann::json(cost).dump() +
           ", 'OPEN', '2026-01-01T00:00:00+00:00');";
  }

  std::int64_t scalar(const std::string& sql) const {
    SqliteDb conn(db());
    Statement st = conn.prepare(sql);
    EXPECT_TRUE(st.step()) << sql;
    return st.column_int64(0);
  }

  // The rows of a query, each column as text ("NULL" for a null).
  std::vector<std::vector<std::string>> rows(const std::string& sql, int columns) const {
    SqliteDb conn(db());
    Statement st = conn.prepare(sql);
    std::vector<std::vector<std::string>> out;
    while (st.step()) {
      std::vector<std::string> row;
      for (int c = 0; c < columns; ++c) row.push_back(st.is_null(c) ? "NULL" : st.column_text(c));
      out.push_back(std::move(row));
    }
    return out;
  }

  std::optional<std::string> state(const std::string& key) const {
    SqliteDb conn(db());
    Statement st = conn.prepare("SELECT value FROM zarn_state WHERE key=?");
    st.bind_all(key);
    if (!st.step()) return std::nullopt;
    return st.column_text(0);
  }

  // The requests that carried the API key: the signed ones.
  std::vector<local_okx::LoggedRequest> signed_requests() const {
    std::vector<local_okx::LoggedRequest> out;
    for (auto& request : exchange_->requests())
      if (request.has_header("OK-ACCESS-KEY")) out.push_back(std::move(request));
    return out;
  }

  // The order placements sent (every attempt) and the distinct client order
  // ids among them: two ids would be two orders.
  std::vector<local_okx::LoggedRequest> order_posts() const {
    std::vector<local_okx::LoggedRequest> out;
    for (auto& request : exchange_->requests("/api/v5/trade/order"))
      if (request.method == "POST") out.push_back(std::move(request));
    return out;
  }
  std::set<std::string> client_order_ids() const {
    std::set<std::string> ids;
    for (const auto& post : order_posts()) ids.insert(nlohmann::json::parse(post.body).value("clOrdId", ""));
    return ids;
  }

  TempDir dir_;
  std::unique_ptr<LocalExchange> exchange_;
};

}  // namespace zarner::test
