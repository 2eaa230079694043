// A fresh store for each ledger test: a real SQLite file and a trade ledger
// path in a temporary folder, a fixed wall clock, and plain reads of the rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/sqlite_db.h"
#include "ledger/store.h"
#include "support/temp_dir.h"

namespace zarner::test {

inline constexpr const char* kFixedNow = "2026-01-02T03:04:05.123456+00:00";

struct LotRow {
  std::int64_t id;
  std::string symbol;
  double entry_price;
  double qty;
  double cost_usdt;
  std::string status;
  std::string created_at;
};

struct TradeRow {
  std::string symbol;
  std::string side;
  double price;
  double qty;
  double usdt_value;
  std::string reason;
  std::string timestamp_utc;
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_->DB_PATH = dir_.file("zarner.db");
    settings_->TRADES_CSV = dir_.file("trades.csv");
    set_utc_clock_for_testing([] { return *parse_iso_micros(kFixedNow); });
    init_db();
  }
  void TearDown() override { set_utc_clock_for_testing(nullptr); }

  // Adds a lot directly, as an earlier booking (or an outside tool) left it.
  std::int64_t insert_lot(const std::string& symbol, double entry, double qty, double cost,
                          const std::string& status = "OPEN") {
    SqliteDb db(settings().DB_PATH);
    db.run("INSERT INTO zarn_lots(symbol, entry_price, qty, cost_usdt, status, created_at) "
           "VALUES(?, ?, ?, ?, ?, '2025-12-31T00:00:00+00:00')",
           symbol, entry, qty, cost, status);
    return last_id(db);
  }

  std::vector<LotRow> lots() {
    SqliteDb db(settings().DB_PATH);
    Statement q = db.prepare(
        "SELECT id, symbol, entry_price, qty, cost_usdt, status, created_at FROM zarn_lots "
        "ORDER BY id");
    std::vector<LotRow> rows;
    while (q.step()) {
      rows.push_back({q.column_int64(0), q.column_text(1), q.column_double(2), q.column_double(3),
                      q.column_double(4), q.column_text(5), q.column_text(6)});
    }
    return rows;
  }

  std::vector<TradeRow> trades() {
    SqliteDb db(settings().DB_PATH);
    Statement q = db.prepare(
        "SELECT symbol, side, price, qty, usdt_value, reason, timestamp_utc FROM zarn_trades "
        "ORDER BY id");
    std::vector<TradeRow> rows;
    while (q.step()) {
      rows.push_back({q.column_text(0), q.column_text(1), q.column_double(2), q.column_double(3),
                      q.column_double(4), q.column_text(5), q.column_text(6)});
    }
    return rows;
  }

  // Every state row as "key=value", in key order.
  std::vector<std::string> state_rows() {
    SqliteDb db(settings().DB_PATH);
    Statement q = db.prepare("SELECT key, value FROM zarn_state ORDER BY key");
    std::vector<std::string> rows;
    while (q.step()) rows.push_back(q.column_text(0) + "=" + q.column_text(1));
    return rows;
  }

  // Makes every write to `table` fail, as a full disk or a broken file would.
  void fail_writes_to(const std::string& table) {
    SqliteDb db(settings().DB_PATH);
    for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
      db.exec("CREATE TRIGGER fail_" + std::string(op) + "_" + table + " BEFORE " + op + " ON " +
              table + " BEGIN SELECT RAISE(ABORT, 'disk gone'); END");
    }
  }

  std::string ledger_bytes() { return read_file(settings().TRADES_CSV); }

  TempDir dir_;
  ScopedSettings settings_;

 private:
  static std::int64_t last_id(SqliteDb& db) {
    Statement q = db.prepare("SELECT MAX(id) FROM zarn_lots");
    q.step();
    return q.column_int64(0);
  }
};

}  // namespace zarner::test
