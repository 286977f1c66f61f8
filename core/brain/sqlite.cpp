/*
 * Carries out the calls of Connection, Statement and RowReader on the SQLite C interface and turns
 * failures into SqlError values. A Connection prepares a Statement, which is bound, stepped and
 * then read column by column; a read refers to the row the latest step produced. RowReader walks
 * the columns of that row. Errors taken from the connection handle describe its most recent call,
 * so they are fetched straight after the failing one.
 */
#include "core/brain/sqlite.h"
#include "core/base/try.h"

#include <string>

namespace vellicor::brain {

namespace {

const char* storage_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

}  // namespace

// The mask reduces an extended result code to its primary one: 2067 (SQLITE_CONSTRAINT_UNIQUE)
// becomes 19 (SQLITE_CONSTRAINT).
SqlError Statement::error() const { return SqlError{sqlite3_errmsg(db_), sqlite3_errcode(db_) & 0xff}; }

SqlError Statement::type_error(int column, const char* wanted) const {
  const char* name = sqlite3_column_name(stmt_.get(), column);
  return SqlError{"column " + std::to_string(column) + " (" + (name ? name : "?") + ") holds " +
                  storage_name(storage_type(column)) + " where " + wanted + " is required"};
}

SqlResult<void> Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so value need not outlive it.
  // The explicit length keeps embedded NUL bytes.
  if (sqlite3_bind_text64(stmt_.get(), index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    return std::unexpected(error());
  return {};
}

SqlResult<void> Statement::bind_int(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_.get(), index, value) != SQLITE_OK) return std::unexpected(error());
  return {};
}

SqlResult<void> Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_.get(), index) != SQLITE_OK) return std::unexpected(error());
  return {};
}

SqlResult<void> Statement::bind(int index, const SqlParam& value) {
  if (const auto* text = std::get_if<std::string_view>(&value)) return bind_text(index, *text);
  if (const auto* number = std::get_if<std::int64_t>(&value)) return bind_int(index, *number);
  return bind_null(index);
}

SqlResult<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error());
}

SqlResult<void> Statement::run() {
  for (;;) {
    auto row = VELLICOR_TRY(step());
    if (!row) return {};
  }
}

int Statement::storage_type(int column) const { return sqlite3_column_type(stmt_.get(), column); }

std::string_view Statement::raw_text(int column) const {
  // The text call comes before the byte count because it may convert the value, and the count must
  // be that of the converted UTF-8.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), column));
  if (bytes == nullptr) return {};
  return {bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column))};
}

Statement::Cell Statement::cell(int column) const {
  // The column's value object is read only here, on the thread that steps the statement; it is not
  // kept past this call.
  sqlite3_value* value = sqlite3_column_value(stmt_.get(), column);
  Cell cell;
  // The type is read before the text, since a conversion could change it. REAL, BLOB and NULL
  // leave text and integer at their defaults.
  cell.type = sqlite3_value_type(value);
  if (cell.type == SQLITE_TEXT) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    if (bytes != nullptr) cell.text = {bytes, static_cast<std::size_t>(sqlite3_value_bytes(value))};
  } else if (cell.type == SQLITE_INTEGER) {
    cell.integer = sqlite3_value_int64(value);
  }
  return cell;
}

SqlResult<std::string> Statement::text(int column) const {
  // Checked before the read because SQLite would otherwise convert: an INTEGER 7 would come back
  // as the text 7.
  if (storage_type(column) != SQLITE_TEXT) return std::unexpected(type_error(column, "TEXT"));
  return std::string(raw_text(column));
}

SqlResult<std::optional<std::string>> Statement::optional_text(int column) const {
  if (storage_type(column) == SQLITE_NULL) return std::optional<std::string>();
  auto value = VELLICOR_TRY(text(column));
  return std::optional<std::string>(std::move(value));
}

SqlResult<std::int64_t> Statement::integer(int column) const {
  if (storage_type(column) != SQLITE_INTEGER) return std::unexpected(type_error(column, "INTEGER"));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_.get(), column));
}

SqlResult<std::optional<std::int64_t>> Statement::optional_integer(int column) const {
  if (storage_type(column) == SQLITE_NULL) return std::optional<std::int64_t>();
  auto value = VELLICOR_TRY(integer(column));
  return std::optional<std::int64_t>(value);
}

template <typename T>
T RowReader::keep(SqlResult<T> value) {
  // The caller has already read column_ when this runs, so the move to the next column comes after
  // the read. It happens on failure too, which keeps later reads in step with their columns.
  ++column_;
  if (error_) return T();
  if (!value) {
    error_ = std::move(value.error());
    return T();
  }
  return std::move(*value);
}

std::string RowReader::text() { return keep(stmt_.text(column_)); }
std::optional<std::string> RowReader::optional_text() { return keep(stmt_.optional_text(column_)); }
std::int64_t RowReader::integer() { return keep(stmt_.integer(column_)); }
std::optional<std::int64_t> RowReader::optional_integer() { return keep(stmt_.optional_integer(column_)); }

std::optional<std::string_view> RowReader::text_if_any() {
  // Bypasses keep, so an earlier failure does not blank the result and none is recorded here, yet
  // the column still advances.
  const int column = column_++;
  if (stmt_.storage_type(column) != SQLITE_TEXT) return std::nullopt;
  return stmt_.raw_text(column);
}

SqlResult<void> RowReader::status() const {
  if (error_) return std::unexpected(*error_);
  return {};
}

SqlResult<Connection> Connection::open(const std::filesystem::path& path, int flags, const char* vfs) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, vfs);
  // SQLite usually hands back a handle even when opening fails, so conn takes it before rc is
  // tested and closes it on the error path.
  Connection conn(raw);
  if (rc != SQLITE_OK) {
    // Without a handle SQLite could not even allocate one.
    return std::unexpected(SqlError{raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)});
  }
  return conn;
}

SqlError Connection::error() const { return SqlError{sqlite3_errmsg(db_.get()), sqlite3_errcode(db_.get()) & 0xff}; }

SqlResult<void> Connection::set_busy_timeout(int milliseconds) {
  if (sqlite3_busy_timeout(db_.get(), milliseconds) != SQLITE_OK) return std::unexpected(error());
  return {};
}

SqlResult<void> Connection::exec(const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // SQLite allocates message; SqlError copies it, so it can be freed before the return.
    SqlError err{message ? message : sqlite3_errstr(rc), rc & 0xff};
    sqlite3_free(message);
    return std::unexpected(std::move(err));
  }
  return {};
}

SqlResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so sql needs no terminating NUL. With no tail pointer, text after the
  // first statement is ignored.
  const int rc = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(error());
  }
  return Statement(db_.get(), stmt);
}

SqlResult<Statement> Connection::prepare(std::string_view sql, std::initializer_list<SqlParam> params) {
  auto stmt = prepare(sql);
  if (!stmt) return stmt;
  // Parameters count from 1. Text is copied on binding, so the views in params may die once this
  // returns.
  int index = 1;
  for (const auto& param : params) {
    VELLICOR_TRY(stmt->bind(index++, param));
  }
  return stmt;
}

SqlResult<void> execute(Connection& db, std::string_view sql, std::initializer_list<SqlParam> params) {
  auto stmt = VELLICOR_TRY(db.prepare(sql, params));
  return stmt.run();
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_.get()); }

// Autocommit is off from BEGIN until COMMIT or ROLLBACK, so 0 means a transaction is open.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

void Connection::limit_value_length(int bytes) { sqlite3_limit(db_.get(), SQLITE_LIMIT_LENGTH, bytes); }

}  // namespace vellicor::brain
