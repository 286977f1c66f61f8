#pragma once
// Helpers shared by the brain's operations: queries whose database failures become `db` errors.

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/brain/brain_error.h"
#include "core/brain/long_texts.h"
#include "core/brain/sqlite.h"

namespace vellicor::brain {

// The select lists of the records, in the records' declared order (see rows.h).
inline constexpr std::string_view kSelectProject = "SELECT id,name,repo_path,created_at,reviewer FROM projects";
inline constexpr std::string_view kSelectTask =
    "SELECT id,project_id,title,detail,status,claimed_by,claimed_session,created_by,updated_at FROM tasks";
inline constexpr std::string_view kSelectNote =
    "SELECT id,project_id,task_id,kind,body,author,author_session,created_at FROM notes";
inline constexpr std::string_view kSelectHandoff =
    "SELECT id,project_id,task_id,from_agent,from_session,to_agent,summary,branch,commit_sha,worktree,"
    "test_json,open_question,status,picked_up_by,created_at,reviewer,review_verdict,review_notes FROM handoffs";

// A project's tasks, oldest first.
inline std::string project_tasks_query() { return std::string(kSelectTask) + " WHERE project_id=?1 ORDER BY id"; }

// The newest ?2 rows of a project (notes or handoffs, by their select list), newest first.
inline std::string newest_project_rows_query(std::string_view select) {
  return std::string(select) + " WHERE project_id=?1 ORDER BY id DESC LIMIT ?2";
}

inline std::unexpected<BrainError> fail(const SqlError& e) { return std::unexpected(BrainError::db(e.message())); }

// The record queries below run again with their texts read only as far as their cuts when a value
// is too long to be loaded (long_texts.h).

// A query for one row that must exist: no row gives `missing`.
template <typename T, typename ReadRow>
BrainResult<T> require_row(Connection& db, std::string_view sql, std::initializer_list<SqlParam> params,
                           ReadRow read_row, BrainError missing) {
  auto row = query_row<T>(db, sql, params, read_row);
  if (!row && is_too_long(row.error())) row = query_row<T>(db, with_texts_cut(sql), params, read_row);
  if (!row) return fail(row.error());
  if (!*row) return std::unexpected(std::move(missing));
  return std::move(**row);
}

template <typename T, typename ReadRow>
BrainResult<std::vector<T>> all_rows(Connection& db, std::string_view sql, std::initializer_list<SqlParam> params,
                                     ReadRow read_row) {
  auto rows = query_rows<T>(db, sql, params, read_row);
  if (!rows && is_too_long(rows.error())) rows = query_rows<T>(db, with_texts_cut(sql), params, read_row);
  if (!rows) return fail(rows.error());
  return std::move(*rows);
}

// Runs a write that rewrites the one row of `table` with the id `row`. When the row cannot be
// rewritten as it is (a value, or all of them together, too long to be loaded), the row is first
// stored as it reads (fit_row_statement) and the write runs again; should either fail, the row is
// left as it was. `run` gives the write's SqlResult.
template <typename Run>
auto rewrite_row(Connection& db, std::string_view table, const SqlParam& row, Run run) -> decltype(run()) {
  auto done = run();
  if (done || !is_too_long(done.error())) return done;
  // A savepoint begins a transaction of its own when none is open, and its release commits that.
  if (auto saved = db.exec("SAVEPOINT fit_row"); !saved) return std::unexpected(saved.error());
  if (auto fitted = execute(db, fit_row_statement(table), {row}); fitted) {
    done = run();
  } else {
    done = std::unexpected(fitted.error());
  }
  if (done) {
    auto released = db.exec("RELEASE fit_row");
    if (released) return done;
    done = std::unexpected(released.error());
  }
  (void)db.exec("ROLLBACK TO fit_row");
  (void)db.exec("RELEASE fit_row");
  return done;
}

// For queries ordered newest first (ORDER BY id DESC LIMIT n): the rows, oldest to newest.
template <typename T, typename ReadRow>
BrainResult<std::vector<T>> newest_rows(Connection& db, std::string_view sql, std::initializer_list<SqlParam> params,
                                        ReadRow read_row) {
  auto rows = all_rows<T>(db, sql, params, read_row);
  if (rows) std::reverse(rows->begin(), rows->end());
  return rows;
}

}  // namespace vellicor::brain
