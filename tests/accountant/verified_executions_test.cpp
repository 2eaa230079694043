// Verified executions on a real database file: the stored row, the fee in
// USDT terms by the exact currency rules, one row per order id, and failures
// that store nothing.
#include "accountant/verified_executions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "accountant/accountant_settings.h"
#include "common/clock.h"
#include "common/errors.h"
#include "common/sqlite_db.h"
#include "support/temp_dir.h"

namespace zarner::test {
namespace {

// The fields follow the table's column order, because rows() fills them by position.
struct Row {
  std::string order_id, timestamp, symbol, side, state;
  double gross_qty, net_qty, avg_price, gross_quote, net_quote, fee;
  std::string fee_ccy;
  double fee_usdt;
  std::string reason, status;
};

// Reads through a connection of its own, so it sees what was really stored in the file. Sorting by
// order id makes stored[0] and stored[1] predictable. The query needs the table to exist, even
// after a call that threw.
std::vector<Row> rows(const std::string& path) {
  SqliteDb db(path);
  Statement q = db.prepare("SELECT * FROM accountant_executions ORDER BY order_id");
  std::vector<Row> out;
  while (q.step()) {
    // SELECT * ties indexes 0 to 14 to the column order; a column inserted in the middle would
    // shift every later field of Row.
    out.push_back({q.column_text(0), q.column_text(1), q.column_text(2), q.column_text(3), q.column_text(4),
                   q.column_double(5), q.column_double(6), q.column_double(7), q.column_double(8),
                   q.column_double(9), q.column_double(10), q.column_text(11), q.column_double(12),
                   q.column_text(13), q.column_text(14)});
  }
  return out;
}

// The net figures are fixed and do not follow from the fee passed in, so a test can tell that they
// are stored as given, not recomputed. The default price of 10 keeps conversions easy to check.
VerifiedExecution execution(const std::string& side, double fee, const std::string& fee_ccy, double avg = 10.0) {
  return {.order_id = "1001",
          .symbol = "BTC-USDT",
          .side = side,
          .state = "filled",
          .gross_qty = 2.0,
          .net_qty = 1.9,
          .avg_price = avg,
          .gross_quote = 20.0,
          .net_quote = 19.5,
          .fee = fee,
          .fee_ccy = fee_ccy,
          .strategy_reason = "first_layer_rsi=35.20"};
}

class VerifiedExecutions : public ::testing::Test {
 protected:
  VerifiedExecutions() { set_utc_clock_for_testing([this] { return now_; }); }
  // The clock hook outlives the fixture and its lambda holds this, so it must be reset before now_
  // is gone.
  ~VerifiedExecutions() override { set_utc_clock_for_testing(nullptr); }
  std::string path() const { return dir_.file("zarner.db"); }

  TempDir dir_;
  std::int64_t now_ = *parse_iso_micros("2026-01-02T03:04:05.5+00:00");
};

TEST_F(VerifiedExecutions, StoresTheRowWithTheFeeInUsdtTerms) {
  struct Case {
    std::string name, side;
    double fee;
    std::string fee_ccy;
    double avg;
    std::string stored_side;
    double fee_usdt;
  };
  // The USDT fee is a magnitude: -0.1 and a rebate of 0.3 both come out positive. A base-coin fee
  // is multiplied by the average price, 0.25 * 10 = 2.5. A currency that is neither side of the
  // symbol gives 0.0, and the comparison is case-sensitive, so "usdt" counts as another currency.
  const std::vector<Case> cases = {
      {"fee in the quote coin", "BUY", -0.1, "USDT", 10.0, "BUY", 0.1},
      {"fee in the base coin", "SELL", -0.25, "BTC", 10.0, "SELL", 2.5},
      {"lower-case side", "buy", -0.1, "USDT", 10.0, "BUY", 0.1},
      {"a rebate", "SELL", 0.3, "USDT", 10.0, "SELL", 0.3},
      {"no fee", "BUY", 0.0, "USDT", 10.0, "BUY", 0.0},
      {"another currency", "BUY", -0.1, "OKB", 10.0, "BUY", 0.0},
      {"the quote coin in lower case", "BUY", -0.1, "usdt", 10.0, "BUY", 0.0},
      {"no currency", "BUY", -0.1, "", 10.0, "BUY", 0.0},
  };
  for (const Case& c : cases) {
    // All cases share order id 1001 and one database, so each call replaces the row of the case
    // before; that is why one row is expected every time.
    record_verified_execution(path(), execution(c.side, c.fee, c.fee_ccy, c.avg));
    const std::vector<Row> stored = rows(path());
    ASSERT_EQ(stored.size(), 1u) << c.name;
    const Row& r = stored[0];
    EXPECT_EQ(r.order_id, "1001");
    EXPECT_EQ(r.timestamp, "2026-01-02T03:04:05.500000+00:00");
    EXPECT_EQ(r.symbol, "BTC-USDT");
    EXPECT_EQ(r.side, c.stored_side) << c.name;
    EXPECT_EQ(r.state, "filled");
    EXPECT_EQ(r.gross_qty, 2.0);
    EXPECT_EQ(r.net_qty, 1.9);
    EXPECT_EQ(r.avg_price, c.avg);
    EXPECT_EQ(r.gross_quote, 20.0);
    EXPECT_EQ(r.net_quote, 19.5);
    EXPECT_EQ(r.fee, c.fee) << c.name;
    EXPECT_EQ(r.fee_ccy, c.fee_ccy) << c.name;
    // This figure may come from a multiplication, so a few units in the last place are tolerated;
    // the plain figures must come back exactly.
    EXPECT_DOUBLE_EQ(r.fee_usdt, c.fee_usdt) << c.name;
    EXPECT_EQ(r.reason, "first_layer_rsi=35.20");
    EXPECT_EQ(r.status, "VERIFIED");
  }
}

TEST_F(VerifiedExecutions, SecondCallOfAnOrderReplacesItsRow) {
  record_verified_execution(path(), execution("BUY", -0.1, "USDT"));
  // Moves the clock by one second so the replaced row shows the time of the later call, 06.5
  // instead of 05.5.
  now_ += 1000000;
  // Side, state, fee and currency all change, so a partial update would show. The new fee is worth
  // 0.2 * 10 = 2.0 USDT.
  VerifiedExecution again = execution("SELL", -0.2, "BTC");
  again.state = "canceled";
  record_verified_execution(path(), again);
  VerifiedExecution other = execution("BUY", 0.0, "");
  // A new order id adds a row instead of replacing one, and "1002" sorts after "1001".
  other.order_id = "1002";
  record_verified_execution(path(), other);
  const std::vector<Row> stored = rows(path());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].side, "SELL");
  EXPECT_EQ(stored[0].state, "canceled");
  EXPECT_EQ(stored[0].fee_usdt, 2.0);
  EXPECT_EQ(stored[0].timestamp, "2026-01-02T03:04:06.500000+00:00");
  EXPECT_EQ(stored[0].status, "VERIFIED");
  EXPECT_EQ(stored[1].order_id, "1002");
}

TEST_F(VerifiedExecutions, WrittenWithTheAccountantSwitchedOff) {
  // A full copy taken before the change, because the settings are shared by the whole process and
  // later tests would otherwise see the switch off.
  const AccountantSettings saved = accountant_settings();
  mutable_accountant_settings().ACCOUNTANT_ENABLED = false;
  record_verified_execution(path(), execution("BUY", -0.1, "USDT"));
  mutable_accountant_settings() = saved;
  EXPECT_EQ(rows(path()).size(), 1u);
}

TEST_F(VerifiedExecutions, FailuresStoreNothing) {
  VerifiedExecution no_dash = execution("BUY", -0.1, "USDT");
  // Without a dash the symbol cannot be split into base and quote coin, which the fee rules need.
  no_dash.symbol = "BTCUSDT";
  EXPECT_THROW(record_verified_execution(path(), no_dash), ParseError);
  EXPECT_TRUE(rows(path()).empty());
  // A nan figure cannot be stored in a NOT NULL column; the row is refused whole.
  VerifiedExecution nan_fee = execution("BUY", std::nan(""), "OKB");
  EXPECT_THROW(record_verified_execution(path(), nan_fee), StoreError);
  EXPECT_TRUE(rows(path()).empty());
  // SQLite can create a database file but not its parent folder, so opening fails here.
  EXPECT_THROW(record_verified_execution(dir_.file("missing/zarner.db"), execution("BUY", -0.1, "USDT")), StoreError);
}

}  // namespace
}  // namespace zarner::test
