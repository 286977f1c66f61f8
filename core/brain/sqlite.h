#pragma once
// A thin RAII layer over the SQLite C interface. Every read checks the column's storage type:
// TEXT where an INTEGER is required, or NULL in a required column, is an error rather than a
// silent conversion.

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/try.h"

namespace vellicor::brain {

// A failure reported by the database library, or a column that does not hold what the reader needs.
class SqlError {
 public:
  // `code`: the library's primary result code (SQLITE_TOOBIG, ...), 0 for a failure of this layer.
  explicit SqlError(std::string message, int code = 0) : message_(std::move(message)), code_(code) {}

  const std::string& message() const { return message_; }
  int code() const { return code_; }

  bool operator==(const SqlError&) const = default;

 private:
  std::string message_;
  int code_ = 0;
};

template <typename T>
using SqlResult = std::expected<T, SqlError>;

// A value bound to a statement parameter: NULL, an integer or a text.
using SqlParam = std::variant<std::nullptr_t, std::int64_t, std::string_view>;

class Statement {
 public:
  // Parameters are numbered from 1.
  SqlResult<void> bind_text(int index, std::string_view value);
  SqlResult<void> bind_int(int index, std::int64_t value);
  SqlResult<void> bind_null(int index);
  SqlResult<void> bind(int index, const SqlParam& value);

  // Advances to the next row: true when a row is ready, false when the statement has finished.
  SqlResult<bool> step();
  // Steps until the statement has finished, ignoring any rows.
  SqlResult<void> run();

  // Column readers, numbered from 0. The storage type must match; optional readers also take NULL.
  SqlResult<std::string> text(int column) const;
  SqlResult<std::optional<std::string>> optional_text(int column) const;
  SqlResult<std::int64_t> integer(int column) const;
  SqlResult<std::optional<std::int64_t>> optional_integer(int column) const;
  // The storage type of the column in the current row (SQLITE_INTEGER, SQLITE_TEXT, ...).
  int storage_type(int column) const;
  // The raw bytes of a TEXT value, valid until the next step.
  std::string_view raw_text(int column) const;

  // One column of the current row read in one call: its storage type, and its bytes when it holds
  // TEXT (valid until the next step) or its number when it holds an INTEGER. For readers of many
  // rows, where a call per question would cost more than the answer.
  struct Cell {
    int type = SQLITE_NULL;
    std::string_view text;
    std::int64_t integer = 0;
  };
  Cell cell(int column) const;

 private:
  friend class Connection;
  struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  SqlError error() const;
  SqlError type_error(int column, const char* wanted) const;

  sqlite3* db_ = nullptr;
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

// Steps through every row, reading each with `read_row` (a function of the statement giving
// SqlResult<T>).
template <typename T, typename ReadRow>
SqlResult<std::vector<T>> collect_rows(Statement& stmt, ReadRow read_row) {
  std::vector<T> rows;
  for (;;) {
    auto more = VELLICOR_TRY(stmt.step());
    if (!more) return rows;
    auto row = VELLICOR_TRY(read_row(stmt));
    rows.push_back(std::move(row));
  }
}

// Reads the columns of the current row left to right. The first failure is kept and every later read
// gives an empty value, so a whole record can be read in one braced initializer and checked once.
class RowReader {
 public:
  explicit RowReader(const Statement& stmt) : stmt_(stmt) {}

  std::string text();
  std::optional<std::string> optional_text();
  std::int64_t integer();
  std::optional<std::int64_t> optional_integer();
  // The bytes of a TEXT value; nullopt for any other storage type (never a failure).
  std::optional<std::string_view> text_if_any();

  // The first failure of the reads so far.
  SqlResult<void> status() const;

  // The record read from the row, or the first failure.
  template <typename T>
  SqlResult<T> finish(T record) const {
    if (error_) return std::unexpected(*error_);
    return record;
  }

 private:
  template <typename T>
  T keep(SqlResult<T> value);

  const Statement& stmt_;
  int column_ = 0;
  std::optional<SqlError> error_;
};

class Connection {
 public:
  // Opens (and with SQLITE_OPEN_CREATE creates) the database file with the given flags, through the
  // registered file system named `vfs` (null: the default one).
  static SqlResult<Connection> open(const std::filesystem::path& path, int flags, const char* vfs = nullptr);

  SqlResult<void> set_busy_timeout(int milliseconds);
  // Runs one or more statements separated by semicolons, discarding any rows.
  SqlResult<void> exec(const char* sql);
  SqlResult<Statement> prepare(std::string_view sql);
  // Prepares the statement and binds the values to ?1, ?2, ... in order.
  SqlResult<Statement> prepare(std::string_view sql, std::initializer_list<SqlParam> params);
  std::int64_t last_insert_rowid() const;
  bool in_transaction() const;
  // No string or blob longer than `bytes` is loaded, bound or made on this connection: a statement
  // that meets one fails with SQLITE_TOOBIG, before the value is read.
  void limit_value_length(int bytes);
  // The library's handle, for what this layer does not wrap (application-defined functions).
  sqlite3* handle() const { return db_.get(); }

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Connection(sqlite3* db) : db_(db) {}
  SqlError error() const;

  std::unique_ptr<sqlite3, Close> db_;
};

// Runs a statement that returns no rows.
SqlResult<void> execute(Connection& db, std::string_view sql, std::initializer_list<SqlParam> params);

// Runs a query and reads every row with `read_row`.
template <typename T, typename ReadRow>
SqlResult<std::vector<T>> query_rows(Connection& db, std::string_view sql, std::initializer_list<SqlParam> params,
                                     ReadRow read_row) {
  auto stmt = VELLICOR_TRY(db.prepare(sql, params));
  return collect_rows<T>(stmt, read_row);
}

// Reads the first row, if any, with `read_row`, then runs the statement to its end.
template <typename T, typename ReadRow>
SqlResult<std::optional<T>> query_row(Connection& db, std::string_view sql, std::initializer_list<SqlParam> params,
                                      ReadRow read_row) {
  auto stmt = VELLICOR_TRY(db.prepare(sql, params));
  auto more = VELLICOR_TRY(stmt.step());
  if (!more) return std::optional<T>();
  auto row = VELLICOR_TRY(read_row(stmt));
  VELLICOR_TRY(stmt.run());
  return std::optional<T>(std::move(row));
}

}  // namespace vellicor::brain
