// The equity snapshot on a real database file with a scripted client: the
// audit and the figures, the baseline, the stored rows, and what a failure at
// each stage leaves behind.
#include "accountant/equity_snapshot.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

#include "accountant_fixture.h"
#include "support/temp_dir.h"

namespace zarner::test {
namespace {

namespace fs = std::filesystem;

// Drives take_snapshot through its stages: tables created, exchange asked, baseline resolved, rows
// committed, report written, CSV written. Table-driven tests pin the audit, the sums and the
// baseline choice; the failure tests break one stage and check that earlier results stay and later
// ones are absent. The settings, the scripted client and the database live as long as one test, so
// cases in a loop share them and must reset what they depend on. Figures are compared exactly,
// which also fixes the order of the arithmetic.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// A Figure keeps an integer 0 apart from the decimal 0.0. The integer is what a sum over no rows
// gives, so "nothing managed" can be told from "rows that add up to zero".
const Figure kWholeZero = std::int64_t{0};

class EquitySnapshot : public AccountantTest {
 protected:
  // Uses the same database on each call, so a second snapshot in a test adds rows and sees the
  // baseline the first one stored.
  SnapshotReport take(const std::vector<std::string>& coins, const std::vector<SummaryRow>& rows) {
    return take_snapshot(client_, db(), coins, rows);
  }
  BalanceClient client_;
};

SummaryRow row(const std::string& symbol, double qty, double cost = 0.0, double value = 0.0) {
  return SummaryRow{symbol, qty, cost, qty > 0 ? 1 : 0, value};
}

TEST_F(EquitySnapshot, AuditAndFigures) {
  struct Case {
    const char* name;
    std::vector<std::string> coins;
    std::vector<SummaryRow> rows;
    std::map<std::string, double> balances;
    double tolerance;
    std::vector<std::string> statuses;
    std::vector<Figure> local_qty;
    double integrity;
    const char* confidence;
  };
  const double tol = 0.00000001;
  // A pair matches when the distance between exchange and local quantity is at most the tolerance.
  // 0.75 against 0.5 differs by exactly 0.25, which binary doubles hold exactly, so 0.25 matches
  // and 0.2499999 does not. 0.1 + 0.2 gives 0.30000000000000004, so with tolerance 0 it misses
  // 0.3. With tolerance -1 even a distance of 0 is too large.
  const Case cases[] = {
      {"no rows: whole 0 locally, a held coin mismatches", {"BTC-USDT"}, {}, {{"BTC", 0.5}}, tol, {"MISMATCH"},
       {kWholeZero}, 0.0, "VERIFIED_EQUITY_ONLY"},
      {"a row with qty 0 is the decimal 0.0", {"BTC-USDT"}, {row("BTC-USDT", 0)}, {}, tol, {"MATCH"}, {0.0}, 100.0,
       "HIGH"},
      {"0.004 against 0.003", {"BTC-USDT"}, {row("BTC-USDT", 0.003)}, {{"BTC", 0.004}}, tol, {"MISMATCH"}, {0.003},
       0.0, "VERIFIED_EQUITY_ONLY"},
      {"0.004 against 0.003 within 0.01", {"BTC-USDT"}, {row("BTC-USDT", 0.003)}, {{"BTC", 0.004}}, 0.01, {"MATCH"},
       {0.003}, 100.0, "HIGH"},
      {"difference equal to the tolerance", {"BTC-USDT"}, {row("BTC-USDT", 0.5)}, {{"BTC", 0.75}}, 0.25, {"MATCH"},
       {0.5}, 100.0, "HIGH"},
      {"difference just above the tolerance", {"BTC-USDT"}, {row("BTC-USDT", 0.5)}, {{"BTC", 0.75}}, 0.2499999,
       {"MISMATCH"}, {0.5}, 0.0, "VERIFIED_EQUITY_ONLY"},
      {"tolerance 0, exact equality", {"BTC-USDT"}, {row("BTC-USDT", 0.1)}, {{"BTC", 0.1}}, 0.0, {"MATCH"}, {0.1},
       100.0, "HIGH"},
      {"tolerance 0, 0.1 + 0.2 against 0.3", {"BTC-USDT"}, {row("BTC-USDT", 0.1), row("BTC-USDT", 0.2)},
       {{"BTC", 0.3}}, 0.0, {"MISMATCH"}, {0.1 + 0.2}, 0.0, "VERIFIED_EQUITY_ONLY"},
      {"negative tolerance never matches", {"BTC-USDT"}, {row("BTC-USDT", 0.1)}, {{"BTC", 0.1}}, -1.0,
       {"MISMATCH"}, {0.1}, 0.0, "VERIFIED_EQUITY_ONLY"},
      {"negative balance counts as 0.0", {"BTC-USDT"}, {}, {{"BTC", -2.0}}, tol, {"MATCH"}, {kWholeZero}, 100.0,
       "HIGH"},
      {"nan balance counts as 0.0", {"BTC-USDT"}, {}, {{"BTC", kNan}}, tol, {"MATCH"}, {kWholeZero}, 100.0, "HIGH"},
      {"two of three match", {"BTC-USDT", "ETH-USDT", "SOL-USDT"},
       {row("BTC-USDT", 1.0), row("ETH-USDT", 2.0), row("SOL-USDT", 3.0)},
       {{"BTC", 1.0}, {"ETH", 2.0}, {"SOL", 4.0}}, tol, {"MATCH", "MATCH", "MISMATCH"}, {1.0, 2.0, 3.0},
       66.66666666666666, "VERIFIED_EQUITY_ONLY"},
      {"no configured pair", {}, {row("BTC-USDT", 1.0)}, {{"BTC", 1.0}}, tol, {}, {}, 100.0, "HIGH"},
      {"a pair listed twice is audited twice", {"BTC-USDT", "BTC-USDT"}, {row("BTC-USDT", 1.0)}, {{"BTC", 1.0}},
       tol, {"MATCH", "MATCH"}, {1.0, 1.0}, 100.0, "HIGH"},
      {"rows count by exact symbol", {"BTC-USDT"}, {row("btc-usdt", 1.0), row("ETH-USDT", 1.0)}, {{"BTC", 1.0}},
       tol, {"MISMATCH"}, {kWholeZero}, 0.0, "VERIFIED_EQUITY_ONLY"},
      {"a symbol without a dash is its own base coin", {"BTCUSDT"}, {row("BTCUSDT", 2.0)}, {{"BTCUSDT", 2.0}}, tol,
       {"MATCH"}, {2.0}, 100.0, "HIGH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s().ACCOUNTANT_QTY_TOLERANCE = c.tolerance;
    // Replaces the whole map, so a coin held in the previous case does not linger in this one.
    client_.total = c.balances;
    const SnapshotReport r = take(c.coins, c.rows);
    // An ASSERT, because the loop below indexes the audits by the expected count and would run
    // past a shorter list.
    ASSERT_EQ(r.symbol_audits.size(), c.statuses.size());
    std::int64_t healthy = 0;
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      const SymbolAudit& a = r.symbol_audits[i];
      EXPECT_EQ(a.symbol, c.coins[i]);
      EXPECT_EQ(a.status, c.statuses[i]) << i;
      EXPECT_EQ(a.local_qty, c.local_qty[i]) << i;  // kind and value
      // The difference is signed, exchange minus local: a positive value means the exchange holds
      // more than the local rows say.
      EXPECT_EQ(a.difference_qty, a.exchange_qty - as_double(a.local_qty));
      // Also catches nan, since nan >= 0.0 is false; a nan balance has to arrive here as 0.0.
      EXPECT_GE(a.exchange_qty, 0.0);
      healthy += a.status == "MATCH";
    }
    // The score is the matching share times 100, and 100.0 when no pair is audited. For two of
    // three, 2.0 / 3 * 100 gives 66.66666666666666 while 200.0 / 3 gives 66.66666666666667, so the
    // exact comparison depends on dividing first.
    EXPECT_EQ(r.integrity_score, c.integrity);
    EXPECT_EQ(r.accounting_confidence, c.confidence);
    EXPECT_EQ(r.healthy_symbols, healthy);
    EXPECT_EQ(r.audited_symbols, static_cast<std::int64_t>(c.statuses.size()));
  }
}

TEST_F(EquitySnapshot, ManagedSumsGapAndChange) {
  struct Case {
    const char* name;
    std::vector<SummaryRow> rows;
    double equity, cash, starting_override, flow;
    Figure value, cost, unrealized;
    double gap, baseline, change, return_pct;
  };
  // The third case in numbers: value 230 + 24.5 = 254.5, cost 240 + 10 = 250, unrealized 4.5. The
  // gap is equity less cash less value, 300 - 40 - 254.5 = 5.5. The change is equity less baseline
  // less flow, 300 - 200 + 50 = 150, and 150 / 200 * 100 = 75. A withdrawal, a negative flow,
  // therefore raises the change.
  const Case cases[] = {
      {"no rows: whole zeros, gap is equity minus cash", {}, 110.0, 40.0, 100.0, 5.0, kWholeZero, kWholeZero,
       kWholeZero, 70.0, 100.0, 5.0, 5.0},
      {"rows of zeros are decimals", {row("BTC-USDT", 0.0)}, 50.0, 50.0, 100.0, 0.0, 0.0, 0.0, 0.0, 0.0, 100.0, -50.0,
       -50.0},
      {"rows summed in order", {row("BTC-USDT", 1.0, 240.0, 230.0), row("ETH-USDT", 1.0, 10.0, 24.5)}, 300.0, 40.0,
       200.0, -50.0, 254.5, 250.0, 4.5, 5.5, 200.0, 150.0, 75.0},
      // No override: the first snapshot fixes the baseline at its own equity.
      {"baseline fixed at 0.0 gives a return of 0.0", {}, 0.0, 0.0, 0.0, 5.0, kWholeZero, kWholeZero, kWholeZero, 0.0,
       0.0, -5.0, 0.0},
  };
  // The order of the cases matters. The first three use a positive override, which stores no
  // baseline, so the last one still finds none and fixes it at its equity of 0.0. Its return is
  // then given as 0.0 instead of dividing by that baseline.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client_.equity = c.equity;
    client_.free["USDT"] = c.cash;
    s().ACCOUNTANT_STARTING_EQUITY = c.starting_override;
    s().ACCOUNTANT_NET_EXTERNAL_FLOW = c.flow;
    const SnapshotReport r = take({}, c.rows);
    EXPECT_EQ(r.total_equity_usdt, c.equity);
    EXPECT_EQ(r.cash_usdt, c.cash);
    EXPECT_EQ(r.managed_value_usdt, c.value);
    EXPECT_EQ(r.managed_cost_usdt, c.cost);
    EXPECT_EQ(r.managed_unrealized_usdt, c.unrealized);
    EXPECT_EQ(r.unexplained_equity_gap_usdt, c.gap);
    EXPECT_EQ(r.starting_equity_usdt, c.baseline);
    EXPECT_EQ(r.net_external_flow_usdt, c.flow);
    EXPECT_EQ(r.strategy_net_change_usdt, c.change);
    EXPECT_EQ(r.strategy_return_pct, c.return_pct);
    EXPECT_EQ(r.profit_note, kProfitNote);
    EXPECT_EQ(r.timestamp_utc, "2026-01-02T03:04:05.123456+00:00");
  }
}

// One equity read, one free-USDT read and one total-balance read per pair, in
// this order and before anything is stored.
TEST_F(EquitySnapshot, AsksTheExchangeInOrder) {
  // The baseline is not yet fixed and no row is needed beforehand: the questions depend on the
  // configured pairs alone, here with an empty row list.
  take({"BTC-USDT", "ETH-USDT"}, {});
  EXPECT_EQ(client_.calls, (std::vector<std::string>{"equity", "available USDT", "total BTC", "total ETH"}));
}

// An override above 0 wins and leaves the stored text untouched. Otherwise the stored text counts
// if it reads as a finite number above 0. Failing that, the equity passed in, 120.0, becomes the
// baseline and is stored with its time, replacing any unusable text.
TEST_F(EquitySnapshot, BaselineResolution) {
  struct Case {
    const char* name;
    double configured;
    std::optional<std::string> stored;
    double expected;
    std::optional<std::string> stored_after;
    bool time_written;
  };
  const Case cases[] = {
      {"override, nothing stored", 500.0, std::nullopt, 500.0, std::nullopt, false},
      {"override wins over the stored value", 500.0, "250.5", 500.0, "250.5", false},
      {"stored value", 0.0, "250.5", 250.5, "250.5", false},
      {"stored value with blanks", 0.0, " 250.5 ", 250.5, " 250.5 ", false},
      {"negative override ignored", -5.0, "250.5", 250.5, "250.5", false},
      {"nothing stored: fixed now", 0.0, std::nullopt, 120.0, "120.0", true},
      {"negative override, nothing stored", -5.0, std::nullopt, 120.0, "120.0", true},
      {"empty text repaired", 0.0, "", 120.0, "120.0", true},
      {"text that is no number repaired", 0.0, "abc", 120.0, "120.0", true},
      {"zero repaired", 0.0, "0", 120.0, "120.0", true},
      {"stored 0.0 repaired", 0.0, "0.0", 120.0, "120.0", true},
      {"negative repaired", 0.0, "-3", 120.0, "120.0", true},
      {"infinity repaired", 0.0, "inf", 120.0, "120.0", true},
      {"nan repaired", 0.0, "nan", 120.0, "120.0", true},
  };
  const std::string path = db();
  init_accountant_db(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears both keys, since a baseline time written by an earlier case would make a later case
    // look as if it had written one.
    SqliteDb(path).exec("DELETE FROM accountant_state");
    // The value is stored without its time, so a time found afterwards shows that the call itself
    // fixed the baseline.
    if (c.stored) _set_accountant_state(path, "starting_equity_usdt", *c.stored);
    s().ACCOUNTANT_STARTING_EQUITY = c.configured;
    EXPECT_EQ(_resolve_starting_equity(path, 120.0), c.expected);
    EXPECT_EQ(_get_accountant_state(path, "starting_equity_usdt"), c.stored_after);
    EXPECT_EQ(_get_accountant_state(path, "starting_equity_timestamp_utc"),
              c.time_written ? std::optional<std::string>("2026-01-02T03:04:05.123456+00:00") : std::nullopt);
  }
}

// Rests on settings with no positive override and a flow of 0. The second snapshot then measures
// 130 - 100 = 30 against the stored 100, a return of 30 percent.
TEST_F(EquitySnapshot, LaterSnapshotsKeepTheFirstBaseline) {
  client_.equity = 100.0;
  EXPECT_EQ(take({}, {}).starting_equity_usdt, 100.0);
  client_.equity = 130.0;
  // One minute in microseconds. Without the step, a baseline time rewritten by the second snapshot
  // would look the same as the first.
  utc_micros_ += 60'000'000;
  const SnapshotReport second = take({}, {});
  EXPECT_EQ(second.starting_equity_usdt, 100.0);
  EXPECT_EQ(second.strategy_net_change_usdt, 30.0);
  EXPECT_EQ(second.strategy_return_pct, 30.0);
  EXPECT_EQ(_get_accountant_state(db(), "starting_equity_timestamp_utc"), "2026-01-02T03:04:05.123456+00:00");
}

// The baseline and its time go in together: when the second write is refused,
// the first is not left behind on its own.
TEST_F(EquitySnapshot, BaselineKeysAreWrittenTogetherOrNotAtAll) {
  init_accountant_db(db());
  // The trigger refuses the time key alone, so the equity key can be inserted and must be undone
  // by the rollback for the check below to hold.
  SqliteDb(db()).exec(
      "CREATE TRIGGER refuse_time BEFORE INSERT ON accountant_state WHEN NEW.key = 'starting_equity_timestamp_utc' "
      "BEGIN SELECT RAISE(ABORT, 'time refused'); END");
  EXPECT_THROW(_resolve_starting_equity(db(), 120.0), StoreError);
  EXPECT_EQ(_get_accountant_state(db(), "starting_equity_usdt"), std::nullopt);
}

TEST_F(EquitySnapshot, StoresTheSnapshotRowAndOneAuditRowPerPair) {
  client_.equity = 300.0;
  client_.free["USDT"] = 40.0;
  client_.total = {{"BTC", 1.0}, {"ETH", 2.0}};
  // BTC matches at 1.0. ETH has 2.0 on the exchange against 2.5 locally, a difference of -0.5, so
  // it is stored as a mismatch. The managed value is 255 and the cost 240, which leaves a gap of
  // 300 - 40 - 255 = 5.
  const SnapshotReport r =
      take({"BTC-USDT", "ETH-USDT", "SOL-USDT"}, {row("BTC-USDT", 1.0, 200.0, 210.0), row("ETH-USDT", 2.5, 40.0, 45.0)});
  SqliteDb conn(db());
  Statement snap = conn.prepare(
      "SELECT id, timestamp_utc, total_equity_usdt, cash_usdt, managed_value_usdt, managed_cost_usdt, "
      "managed_unrealized_usdt, unexplained_equity_gap_usdt, starting_equity_usdt, net_external_flow_usdt, "
      "strategy_net_change_usdt, strategy_return_pct, integrity_score, healthy_symbols, audited_symbols FROM "
      "accountant_snapshots");
  ASSERT_TRUE(snap.step());
  const std::int64_t id = snap.column_int64(0);
  EXPECT_EQ(snap.column_text(1), r.timestamp_utc);
  const double figures[] = {r.total_equity_usdt,
                            r.cash_usdt,
                            as_double(r.managed_value_usdt),
                            as_double(r.managed_cost_usdt),
                            as_double(r.managed_unrealized_usdt),
                            r.unexplained_equity_gap_usdt,
                            r.starting_equity_usdt,
                            r.net_external_flow_usdt,
                            r.strategy_net_change_usdt,
                            r.strategy_return_pct,
                            r.integrity_score};
  // Result columns 2 to 12 follow the order of `figures`; a change to the SELECT list must be made
  // in both. The two counts after them are integers and are read separately.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(snap.column_double(2 + i), figures[i]) << i;
  EXPECT_EQ(snap.column_int64(13), 2);  // SOL: nothing held, nothing managed
  EXPECT_EQ(snap.column_int64(14), 3);
  // No second row: one snapshot stores one row.
  EXPECT_FALSE(snap.step());

  Statement audits = conn.prepare(
      "SELECT snapshot_id, symbol, exchange_qty, local_qty, difference_qty, status FROM accountant_symbol_audits "
      "ORDER BY id");
  // Ordering by id gives insertion order, so this also checks that the audit rows were stored in
  // the order of the report.
  for (const SymbolAudit& a : r.symbol_audits) {
    ASSERT_TRUE(audits.step());
    EXPECT_EQ(audits.column_int64(0), id);
    EXPECT_EQ(audits.column_text(1), a.symbol);
    EXPECT_EQ(audits.column_double(2), a.exchange_qty);
    EXPECT_EQ(audits.column_double(3), as_double(a.local_qty));
    EXPECT_EQ(audits.column_double(4), a.difference_qty);
    EXPECT_EQ(audits.column_text(5), a.status);
  }
  EXPECT_FALSE(audits.step());
}

// The snapshot row and its audit rows are one transaction: an audit row that
// the table refuses leaves no snapshot row either, and no file is written.
TEST_F(EquitySnapshot, RefusedAuditRowLeavesNoSnapshotRow) {
  // The table is created before the snapshot runs, and table creation keeps an existing table, so
  // this CHECK stays in force. It accepts BTC-USDT and refuses ETH-USDT, so the failure comes
  // partway through the pairs, with earlier inserts to roll back.
  SqliteDb(db()).exec(
      "CREATE TABLE accountant_symbol_audits (id INTEGER PRIMARY KEY AUTOINCREMENT, snapshot_id INTEGER NOT NULL, "
      "symbol TEXT NOT NULL CHECK (symbol <> 'ETH-USDT'), exchange_qty REAL NOT NULL, local_qty REAL NOT NULL, "
      "difference_qty REAL NOT NULL, status TEXT NOT NULL)");
  EXPECT_THROW(take({"BTC-USDT", "ETH-USDT"}, {}), StoreError);
  EXPECT_EQ(count_rows("accountant_snapshots"), 0);
  EXPECT_EQ(count_rows("accountant_symbol_audits"), 0);
  EXPECT_FALSE(fs::exists(report_path()));
  EXPECT_FALSE(fs::exists(csv_path()));
  // The baseline fixed before the store step stays.
  EXPECT_EQ(_get_accountant_state(db(), "starting_equity_usdt"), "0.0");

  // With the refusing table gone, the next snapshot creates the ordinary one. The counts of 1 and
  // 2 then belong to this snapshot alone, with nothing left from the failed one.
  SqliteDb(db()).exec("DROP TABLE accountant_symbol_audits");
  take({"BTC-USDT", "ETH-USDT"}, {});
  EXPECT_EQ(count_rows("accountant_snapshots"), 1);
  EXPECT_EQ(count_rows("accountant_symbol_audits"), 2);
}

// The first round fails at the equity question with an OkxApiError, the second at the free-USDT
// question with a TransportError; both must be caught as ExchangeError. The counts can be read
// because the tables are created before the exchange is asked. An empty state table shows that no
// baseline is fixed from a failed read.
TEST_F(EquitySnapshot, ExchangeFailureLeavesOnlyTheTables) {
  for (bool equity_fails : {true, false}) {
    SCOPED_TRACE(equity_fails ? "equity" : "balances");
    client_.fail_equity = equity_fails;
    client_.fail_balances = !equity_fails;
    EXPECT_THROW(take({"BTC-USDT"}, {}), ExchangeError);
    EXPECT_EQ(count_rows("accountant_snapshots"), 0);
    EXPECT_EQ(count_rows("accountant_state"), 0);
    EXPECT_FALSE(fs::exists(report_path()));
    EXPECT_FALSE(fs::exists(csv_path()));
  }
}

TEST_F(EquitySnapshot, MissingDatabaseFolderFailsBeforeTheExchangeIsAsked) {
  EXPECT_THROW(take_snapshot(client_, dir_.file("missing/zarner.db"), {"BTC-USDT"}, {}), StoreError);
  // The client notes a question before answering or failing, so an empty list proves that none was
  // asked.
  EXPECT_TRUE(client_.calls.empty());
}

// The rows are committed before the files: a report that cannot be written
// fails the snapshot with its rows stored and no CSV row.
TEST_F(EquitySnapshot, ReportInAMissingFolderFailsAfterTheRows) {
  // The CSV path stays usable, so its absence below shows that the CSV step comes after the report
  // and was not reached.
  s().ACCOUNTANT_REPORT_JSON = dir_.file("missing/report.json");
  EXPECT_THROW(take({"BTC-USDT"}, {}), FileError);
  EXPECT_EQ(count_rows("accountant_snapshots"), 1);
  EXPECT_EQ(count_rows("accountant_symbol_audits"), 1);
  // The writer must fail on a missing folder, not create it.
  EXPECT_FALSE(fs::exists(dir_.path() / "missing"));
  EXPECT_FALSE(fs::exists(csv_path()));
}

TEST_F(EquitySnapshot, CsvInAMissingFolderFailsAfterTheReport) {
  // The mirror case: the report path is usable, so the report is already on disk when the CSV step
  // fails. Neither it nor the committed row is taken back.
  s().ACCOUNTANT_SNAPSHOTS_CSV = dir_.file("missing/snapshots.csv");
  EXPECT_THROW(take({"BTC-USDT"}, {}), FileError);
  EXPECT_EQ(count_rows("accountant_snapshots"), 1);
  EXPECT_TRUE(fs::exists(report_path()));
  EXPECT_FALSE(fs::exists(dir_.path() / "missing"));
}

}  // namespace
}  // namespace zarner::test
