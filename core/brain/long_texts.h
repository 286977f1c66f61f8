#pragma once
// Reading long texts without loading them. An agent can write a text of any length into the brain
// file directly, and SQLite loads a column's whole value when a query reads it: a note of 100 MiB
// would be read whole for the 16 KiB that are kept of it (text_limits.h). So no brain connection
// loads a value longer than kMaxLoadedValueBytes (a query that meets one fails with SQLITE_TOOBIG
// before reading it), and the record queries are then run again in a form that reads of each text
// only as much as its cut keeps, through SQLite's incremental blob reading, which touches only the
// pages it needs.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/brain/sqlite.h"

namespace vellicor::brain {

// Far above any text the brain keeps (16 KiB, and a handoff's test result of two such texts as JSON).
inline constexpr int kMaxLoadedValueBytes = 1024 * 1024;
// Above any test result the brain MCP server writes: two texts of 16 KiB written as JSON, each byte
// six at the most.
inline constexpr std::size_t kMaxTestJsonBytes = 256 * 1024;

// Sets that limit on the connection and adds the SQL functions brain_text_head(table, column, rowid,
// bytes): the first `bytes` bytes of the TEXT value in that cell, read without the rest; and
// brain_value_fit (fit_row_statement).
SqlResult<void> prepare_long_text_reading(Connection& db);

// A record query of queries.h (its select list followed by the rest) in the form that reads each
// text, ids included, only as far as the record's cut needs: kMaxTextBytes and one more byte (so
// the cut still sees that the text was longer), or for a handoff's test result kMaxTestJsonBytes and
// one (a longer one is no test result of ours: its readers take none from it). Values of other
// storage types are read as they are, but a BLOB as an empty one: the readers refuse both alike. The
// rest of the query (conditions, order) sees the same heads, so it loads no long value either; it
// gives the same rows as long as every text it compares with is at most kMaxTextBytes long. A query
// whose conditions begin "project_id=?N" finds the project's rows through the table's project index,
// as the query itself does. Any other query is returned unchanged.
std::string with_texts_cut(std::string_view query);

// SQLite loads a row's every value to rewrite it and makes the row's record whole, so a row holding a
// value too long to load, or whose values together are too long (one of exactly
// kMaxLoadedValueBytes, or two of 600 KiB), cannot be changed as it is. This statement of `table`
// ("projects", "tasks", "notes" or "handoffs") first stores the row with id ?1 as every reader reads
// it: each TEXT value longer than its readers read cut as they cut it (a handoff's test result
// longer than kMaxTestJsonBytes is no test result, and cut it reads as none), each such BLOB
// emptied, everything else as it was. The row is then far shorter than kMaxLoadedValueBytes. The
// keys (the row's id and its project) are left alone: a row of ours never holds a long one.
std::string fit_row_statement(std::string_view table);

// Whether `error` is the refusal of a value longer than kMaxLoadedValueBytes.
inline bool is_too_long(const SqlError& error) { return error.code() == SQLITE_TOOBIG; }

}  // namespace vellicor::brain
