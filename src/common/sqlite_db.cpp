// Thin wrappers: each failure becomes a StoreError carrying SQLite's message,
// and destructors never throw (a failed rollback is left to the close, which
// discards the uncommitted changes anyway).
#include "common/sqlite_db.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <utility>

#include "common/errors.h"

namespace zarner {
namespace {

// SQLite keeps only the message of the latest call on a connection, so call this right after the
// failure, before any other use of db.
[[noreturn]] void throw_store_error(sqlite3* db) {
  throw StoreError(db != nullptr ? sqlite3_errmsg(db) : "out of memory");
}

// A text that reads wholly as a decimal number (blanks around it allowed, as
// SQLite's own numeric texts never carry them but stored texts might).
std::optional<double> number_from_text(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtod skips leading white space itself, so only trailing blanks are left to handle: "12.5 "
  // gives 12.5 and "12.5x" gives nothing.
  double value = std::strtod(begin, &end);
  // Nothing was converted. Without this check an empty text would pass as 0.
  if (end == begin) return std::nullopt;
  while (*end == ' ') ++end;
  if (*end != '\0') return std::nullopt;
  return value;
}

// SQLite here reads a name that begins with "file:" as a URI, so
// "file:x.db?mode=memory" would be a store in memory and "file:x.db" the file
// x.db, while the run lock and every other part of the bot take the name as
// the file it names. With "./" in front SQLite takes it as that file too.
std::string plain_file_name(const std::string& path) {
  return path.rfind("file:", 0) == 0 ? "./" + path : path;
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db), stmt_(nullptr) {
  // Only the first statement of the text is compiled; the null last argument drops the position of
  // the rest. On failure SQLite sets stmt_ to null, so throwing from the constructor leaks
  // nothing.
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
      SQLITE_OK) {
    throw_store_error(db_);
  }
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

void Statement::fail() const { throw_store_error(db_); }

void Statement::bind(int index, double value) {
  // Indexes start at 1, and SQLite stores a NaN as NULL.
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) fail();
}

void Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail();
}

void Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's text may go away
  // before step.
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    fail();
  }
}

// True means a row is ready, and its columns can be read until the next step or reset.
bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail();
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  // The result is ignored because reset only repeats the error of the last step, which step has
  // already thrown. Bindings survive a reset, so they are cleared separately, and a parameter left
  // unbound next time is NULL.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name != nullptr ? name : "?";
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

double Statement::column_double(int column) const {
  std::optional<double> value = column_optional_double(column);
  if (!value) throw StoreError("column " + column_name(column) + " is NULL where a number is needed");
  return *value;
}

std::optional<double> Statement::column_optional_double(int column) const {
  // The stored type is checked first, because sqlite3_column_double would quietly turn NULL or
  // "abc" into 0.
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_NULL:
      return std::nullopt;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt_, column);
    case SQLITE_TEXT: {
      std::string text = column_text(column);
      if (std::optional<double> value = number_from_text(text)) return value;
      throw StoreError("column " + column_name(column) + " holds a text that is not a number: " +
                       text);
    }
    default:
      throw StoreError("column " + column_name(column) + " holds a blob where a number is needed");
  }
}

std::int64_t Statement::column_int64(int column) const {
  // A stored 3.0 is refused too, where SQLite would convert it and cut off any fraction.
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) {
    throw StoreError("column " + column_name(column) + " does not hold a whole number");
  }
  return sqlite3_column_int64(stmt_, column);
}

std::string Statement::column_text(int column) const {
  const int type = sqlite3_column_type(stmt_, column);
  if (type == SQLITE_NULL || type == SQLITE_BLOB) {
    throw StoreError("column " + column_name(column) + " does not hold a text");
  }
  // Must come before sqlite3_column_bytes: this call turns a number into text, and the size then
  // counts that text. Numbers are therefore accepted, and a null here means the conversion failed.
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (text == nullptr) fail();
  const int size = sqlite3_column_bytes(stmt_, column);
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
}

SqliteDb::SqliteDb(const std::string& path) {
  const int rc =
      sqlite3_open_v2(plain_file_name(path).c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close_v2(db_);
    throw StoreError(message);
  }
  sqlite3_busy_timeout(db_, kBusyWaitMillis);
}

// close_v2 puts off the real close while statements are still open, so a Statement may be
// destroyed after its SqliteDb.
SqliteDb::~SqliteDb() { sqlite3_close_v2(db_); }

void SqliteDb::exec(std::string_view sql) {
  // sqlite3_exec runs every statement of the text in turn and stops at the
  // first failure, whose message it hands back.
  const std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // Copied so that SQLite's buffer can be freed before the throw.
    const std::string reason = message != nullptr ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw StoreError(reason);
  }
}

Statement SqliteDb::prepare(std::string_view sql) { return Statement(db_, sql); }

Transaction::Transaction(SqliteDb& db, Kind kind) : db_(db) {
  // BEGIN IMMEDIATE takes the write lock now, while plain BEGIN waits until a statement needs a
  // lock. If this throws, as it does inside an open transaction, the destructor does not run, so
  // the outer transaction is not rolled back.
  db_.exec(kind == Kind::immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  // SQLite ends a transaction by itself after some errors and is then back in autocommit mode,
  // with nothing left to roll back.
  if (open_ && sqlite3_get_autocommit(db_.handle()) == 0) {
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void Transaction::commit() {
  db_.exec("COMMIT");
  // Reached only when COMMIT succeeded; after a failed one open_ stays true and the destructor
  // rolls back.
  open_ = false;
}

}  // namespace zarner
