// The connection wrapper on a real database file: rollback unless committed,
// the busy wait on a locked file, names that are files and never URIs, typed
// column reads, and compensated sums.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "common/clock.h"
#include "common/errors.h"
#include "common/neumaier_sum.h"
#include "common/sqlite_db.h"
#include "support/temp_dir.h"

namespace zarner::test {
namespace {

// Opens a connection of its own, so it sees only what others have committed. COUNT(*) always
// yields one row, hence the single step without a check. The table `t` must exist.
std::int64_t count_rows(const std::string& path) {
  SqliteDb db(path);
  Statement q = db.prepare("SELECT COUNT(*) FROM t");
  q.step();
  return q.column_int64(0);
}

TEST(SqliteDb, TransactionTakesEffectOnlyWhenCommitted) {
  TempDir dir;
  const std::string path = dir.file("t.db");
  // The temporary connection closes at the end of this statement, so the blocks below start from a
  // file that nothing else has open.
  SqliteDb(path).exec("CREATE TABLE t (v REAL NOT NULL)");
  {
    SqliteDb db(path);
    Transaction tx(db, Transaction::Kind::immediate);
    db.run("INSERT INTO t(v) VALUES(?)", 1.5);
    // The refused row throws, but the transaction stays open until the scope ends. Leaving without
    // a commit must then undo the 1.5 as well, giving 0 rows.
    EXPECT_THROW(db.run("INSERT INTO t(v) VALUES(NULL)"), StoreError);
  }
  EXPECT_EQ(count_rows(path), 0);
  {
    SqliteDb db(path);
    Transaction tx(db);
    db.run("INSERT INTO t(v) VALUES(?)", 1.5);
    db.run("INSERT INTO t(v) VALUES(?)", 2);
    tx.commit();
  }
  EXPECT_EQ(count_rows(path), 2);
}

TEST(SqliteDb, WaitsAboutFiveSecondsForALockedFileThenFails) {
  TempDir dir;
  const std::string path = dir.file("t.db");
  SqliteDb(path).exec("CREATE TABLE t (v REAL NOT NULL)");
  SqliteDb holder(path);
  // An immediate transaction takes the write lock at once, before any statement writes. It has to
  // be held before the second connection tries the same.
  Transaction lock(holder, Transaction::Kind::immediate);
  const double start = monotonic_seconds();
  try {
    SqliteDb db(path);
    Transaction tx(db, Transaction::Kind::immediate);
    ADD_FAILURE() << "the lock was not held";
  } catch (const StoreError& e) {
    EXPECT_STREQ(e.what(), "database is locked");
  }
  // The lower bound sits a little under five seconds to allow for timer differences; without a
  // busy wait the error would come at once.
  EXPECT_GE(monotonic_seconds() - start, 4.5);
}

TEST(SqliteDb, OpeningInAMissingFolderFails) {
  TempDir dir;
  EXPECT_THROW(SqliteDb(dir.file("missing/t.db")), StoreError);
}

// SQLite here reads names beginning with "file:" as URIs; the wrapper never
// lets it: each name is the file of that name in the working folder, and
// what one connection writes the next finds there.
TEST(SqliteDb, ANameLikeAnSqliteUriIsTheFileOfThatName) {
  TempDir dir;
  // The working folder is shared by the whole process, so it is saved here and restored before the
  // final check. The names must be relative for the "file:" prefix to come first.
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // Read as URIs, the memory forms would lose their table when the first connection closed, and
  // "mode=ro" could not create a file. Counting one row through a second connection rules out
  // both.
  for (const std::string name : {"file:t.db", "file::memory:", "file:t.db?mode=memory", "file:t.db?mode=ro"}) {
    SCOPED_TRACE(name);
    SqliteDb(name).exec("CREATE TABLE t (v REAL NOT NULL); INSERT INTO t(v) VALUES(1.5)");
    EXPECT_EQ(count_rows(name), 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / name));
  }
  std::filesystem::current_path(old_cwd);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "t.db"));
}

TEST(SqliteDb, ColumnReadsCheckTheStoredType) {
  TempDir dir;
  SqliteDb db(dir.file("t.db"));
  // Numeric text, even with a leading space, reads as a double, while 'abc', NULL and a blob
  // throw. Integer reads are stricter: 2.5 is not cut to 2, and the text '12' is refused. Text
  // reads accept the integer 7 as "7" but not NULL.
  Statement q = db.prepare("SELECT 2.5, 7, ' 1e-05', 'abc', NULL, x'00', '12'");
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.column_double(0), 2.5);
  EXPECT_EQ(q.column_double(1), 7.0);
  EXPECT_EQ(q.column_double(2), 1e-05);
  EXPECT_THROW(q.column_double(3), StoreError);
  EXPECT_THROW(q.column_double(4), StoreError);
  EXPECT_EQ(q.column_optional_double(4), std::nullopt);
  EXPECT_THROW(q.column_double(5), StoreError);
  EXPECT_EQ(q.column_int64(1), 7);
  EXPECT_THROW(q.column_int64(0), StoreError);
  EXPECT_THROW(q.column_int64(6), StoreError);
  EXPECT_EQ(q.column_text(3), "abc");
  EXPECT_EQ(q.column_text(1), "7");
  EXPECT_THROW(q.column_text(4), StoreError);
  EXPECT_FALSE(q.step());
}

TEST(SqliteDb, BoundTextsStayData) {
  TempDir dir;
  SqliteDb db(dir.file("t.db"));
  db.exec("CREATE TABLE t (k TEXT)");
  // Pasted into the SQL, this text would close the string and drop the table. Finding it again
  // unchanged through a bound query shows that it was stored as plain data and that the table
  // survived.
  const std::string hostile = "x'); DROP TABLE t; --";
  db.run("INSERT INTO t(k) VALUES(?)", hostile);
  Statement q = db.prepare("SELECT k FROM t WHERE k=?");
  q.bind_all(hostile);
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.column_text(0), hostile);
}

TEST(SqliteDb, ExecRunsEveryStatementAndStopsAtTheFirstFailure) {
  TempDir dir;
  const std::string path = dir.file("t.db");
  // The comment, the empty statement between the two semicolons and the trailing spaces must
  // neither fail nor end the run early. Table `u` comes last, so its existence shows that the
  // whole text was worked through.
  SqliteDb(path).exec(
      "CREATE TABLE t (v REAL NOT NULL);\n"
      "-- a comment between statements\n"
      "INSERT INTO t(v) VALUES(1); INSERT INTO t(v) VALUES(2);\n"
      "CREATE TABLE u (w TEXT);;  ");
  EXPECT_EQ(count_rows(path), 2);
  EXPECT_EQ(SqliteDb(path).prepare("SELECT COUNT(*) FROM u").step(), true);

  SqliteDb db(path);
  try {
    db.exec("INSERT INTO t(v) VALUES(3); INSERT INTO t(v) VALUES(NULL); INSERT INTO t(v) VALUES(4)");
    ADD_FAILURE() << "a failing statement must throw";
  } catch (const StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("NOT NULL"), std::string::npos) << e.what();
  }
  // Without a transaction each statement commits on its own: the one before
  // the failure stays, the one after it never ran.
  EXPECT_EQ(count_rows(path), 3);
  EXPECT_THROW(db.exec("SELECT * FROM no_such_table"), StoreError);
}

TEST(NeumaierSum, SumsInOrderWithCompensation) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> values;
    double expected;
  };
  // Plain addition gives 0.6000000000000001 for the tenths and 0 for the large pair, where the 1.0
  // is lost in 1e100. With 1e308 twice the sum overflows to infinity and the correction becomes
  // minus infinity; adding it would turn the result into NaN, so it is left out.
  const std::vector<Case> cases = {
      {"empty", {}, 0.0},
      {"tenths", {0.1, 0.2, 0.3}, 0.6},
      {"small between large", {1e100, 1.0, -1e100}, 1.0},
      {"infinite correction is dropped", {1e308, 1e308}, inf},
      {"infinite value", {inf, 1.0}, inf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(neumaier_sum(c.values), c.expected);
  }
  // Kept out of the table because NaN equals nothing, not even itself, so the equality check there
  // could never pass.
  EXPECT_TRUE(std::isnan(neumaier_sum(std::vector<double>{inf, -inf})));
}

}  // namespace
}  // namespace zarner::test
