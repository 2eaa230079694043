// A small RAII layer over SQLite's C API: one connection per store operation
// (5-second busy wait), prepared statements with bound "?" parameters, typed
// column reads, and a transaction guard that rolls back unless committed.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace zarner {

// Milliseconds a connection waits for a locked database file.
inline constexpr int kBusyWaitMillis = 5000;

// One prepared statement; finalized when it goes out of scope. Every failure
// throws StoreError with SQLite's message.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;

  // Binds a value to the 1-based parameter `index`.
  void bind(int index, double value);
  void bind(int index, std::int64_t value);
  void bind(int index, std::string_view text);

  // Binds the values to the parameters 1, 2, ... in order.
  template <class... Args>
  Statement& bind_all(const Args&... args) {
    int index = 0;
    (bind_one(++index, args), ...);
    return *this;
  }

  // Advances to the next row: true when a row is ready, false when done.
  bool step();
  // Steps until done (a statement that yields no rows).
  void run();
  // Makes the statement ready to bind and run again.
  void reset();

  bool is_null(int column) const;
  // A REAL or INTEGER column, or a text that reads wholly as a number;
  // NULL, a blob or another text is a StoreError.
  double column_double(int column) const;
  // As column_double, with NULL giving nothing (an aggregate over no rows).
  std::optional<double> column_optional_double(int column) const;
  // An INTEGER column; anything else is a StoreError.
  std::int64_t column_int64(int column) const;
  // A text (numbers in their SQLite text form); NULL or a blob is a StoreError.
  std::string column_text(int column) const;

 private:
  template <class T>
  void bind_one(int index, const T& value) {
    if constexpr (std::integral<T>) {
      bind(index, static_cast<std::int64_t>(value));
    } else if constexpr (std::floating_point<T>) {
      bind(index, static_cast<double>(value));
    } else {
      bind(index, std::string_view(value));
    }
  }
  [[noreturn]] void fail() const;
  std::string column_name(int column) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// One open connection to a database file (created when missing; its folder
// must exist). The path is always a file name, never an SQLite URI: a
// relative "file:x.db" is the file of that name in the working folder.
// Closed when it goes out of scope; uncommitted changes are then discarded.
class SqliteDb {
 public:
  explicit SqliteDb(const std::string& path);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  // Runs every statement of the text, in order, without parameters (table
  // creation, BEGIN, COMMIT); the first failure throws and ends it.
  void exec(std::string_view sql);
  Statement prepare(std::string_view sql);
  // Prepares, binds the values and runs a statement that yields no rows.
  template <class... Args>
  void run(std::string_view sql, const Args&... args) {
    prepare(sql).bind_all(args...).run();
  }

  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// A transaction on one connection. It begins on construction and rolls back
// on destruction unless commit() succeeded. `immediate` takes the write lock
// at once (BEGIN IMMEDIATE), so a booking that reads before it writes cannot
// be overtaken by another writer between its read and its first change.
class Transaction {
 public:
  enum class Kind { deferred, immediate };
  explicit Transaction(SqliteDb& db, Kind kind = Kind::deferred);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();

 private:
  SqliteDb& db_;
  bool open_ = true;
};

}  // namespace zarner
