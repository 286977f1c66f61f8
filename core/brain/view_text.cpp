// The brain view as JSON text. The tasks are written straight from the query's rows; the project,
// the notes and the handoffs (a hundred of each at most) through their records.

#include <string>

#include "core/base/json_text.h"
#include "core/brain/brain.h"
#include "core/brain/queries.h"
#include "core/brain/rows.h"

namespace vellicor::brain {

namespace {

// The usual size of one task's text, a short title and a paragraph of detail.
constexpr std::size_t kTaskTextEstimate = 512;

void append_project(std::string& out, const Project& p) {
  append_json_key(out, "created_at", true);
  append_json_integer(out, p.created_at);
  append_json_key(out, "id");
  append_json_string(out, p.id);
  append_json_key(out, "name");
  append_json_string(out, p.name);
  append_json_key(out, "repo_path");
  append_json_string(out, p.repo_path);
  append_json_key(out, "reviewer");
  append_json_string(out, p.reviewer);
}

void append_note(std::string& out, const Note& n) {
  append_json_key(out, "author", true);
  append_json_string(out, n.author);
  append_json_key(out, "author_session");
  append_json_string(out, n.author_session);
  append_json_key(out, "body");
  append_json_string(out, n.body);
  append_json_key(out, "created_at");
  append_json_integer(out, n.created_at);
  append_json_key(out, "id");
  append_json_integer(out, n.id);
  append_json_key(out, "kind");
  append_json_string(out, n.kind);
  append_json_key(out, "project_id");
  append_json_string(out, n.project_id);
  append_json_key(out, "task_id");
  append_json_integer(out, n.task_id);
}

void append_test(std::string& out, const std::optional<TestResult>& test) {
  if (!test) {
    out.append("null");
    return;
  }
  out.push_back('{');
  append_json_key(out, "command", true);
  append_json_string(out, test->command);
  append_json_key(out, "passed");
  out.append(test->passed ? "true" : "false");
  append_json_key(out, "summary");
  append_json_string(out, test->summary);
  out.push_back('}');
}

void append_handoff(std::string& out, const Handoff& h) {
  append_json_key(out, "branch", true);
  append_json_string(out, h.branch);
  append_json_key(out, "commit");
  append_json_string(out, h.commit);
  append_json_key(out, "created_at");
  append_json_integer(out, h.created_at);
  append_json_key(out, "from_agent");
  append_json_string(out, h.from_agent);
  append_json_key(out, "from_session");
  append_json_string(out, h.from_session);
  append_json_key(out, "id");
  append_json_integer(out, h.id);
  append_json_key(out, "open_question");
  append_json_string(out, h.open_question);
  append_json_key(out, "picked_up_by");
  append_json_string(out, h.picked_up_by);
  append_json_key(out, "project_id");
  append_json_string(out, h.project_id);
  append_json_key(out, "review_notes");
  append_json_string(out, h.review_notes);
  append_json_key(out, "review_verdict");
  append_json_string(out, h.review_verdict);
  append_json_key(out, "reviewer");
  append_json_string(out, h.reviewer);
  append_json_key(out, "status");
  append_json_string(out, h.status);
  append_json_key(out, "summary");
  append_json_string(out, h.summary);
  append_json_key(out, "task_id");
  append_json_integer(out, h.task_id);
  append_json_key(out, "test");
  append_test(out, h.test);
  append_json_key(out, "to_agent");
  append_json_string(out, h.to_agent);
  append_json_key(out, "worktree");
  append_json_string(out, h.worktree);
}

template <typename T, typename Append>
void append_list(std::string& out, const std::vector<T>& items, Append append) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('{');
    append(out, items[i]);
    out.push_back('}');
  }
  out.push_back(']');
}

// The columns of a task row, as `kSelectTask` lists them, and the storage each must hold.
enum TaskColumn { kId, kProjectId, kTitle, kDetail, kStatus, kClaimedBy, kClaimedSession, kCreatedBy, kUpdatedAt };
constexpr int kTaskColumns = kUpdatedAt + 1;
constexpr struct {
  int type;
  bool nullable;
} kTaskStorage[kTaskColumns] = {{SQLITE_INTEGER, false}, {SQLITE_TEXT, false}, {SQLITE_TEXT, false},
                                {SQLITE_TEXT, false},    {SQLITE_TEXT, false}, {SQLITE_TEXT, true},
                                {SQLITE_TEXT, true},     {SQLITE_TEXT, false}, {SQLITE_INTEGER, false}};

using Cell = Statement::Cell;

void append_text_or_null(std::string& out, const Cell& cell) {
  if (cell.type == SQLITE_NULL) {
    out.append("null");
  } else {
    append_json_string(out, cell.text);
  }
}

// One task as its generic value's text, keys in sorted order. The project id is the one the query
// asked for (the rows are those whose id equals it byte for byte), written once up front as
// `project_and_status`: the text between the id's value and the status's value.
void append_task(std::string& out, const Cell (&cells)[kTaskColumns], std::string_view project_and_status) {
  using namespace std::string_view_literals;
  out.append(R"({"claimed_by":)"sv);
  append_text_or_null(out, cells[kClaimedBy]);
  out.append(R"(,"claimed_session":)"sv);
  append_text_or_null(out, cells[kClaimedSession]);
  out.append(R"(,"created_by":)"sv);
  append_json_string(out, cells[kCreatedBy].text);
  out.append(R"(,"detail":)"sv);
  append_json_string(out, cells[kDetail].text);
  out.append(R"(,"id":)"sv);
  append_json_integer(out, cells[kId].integer);
  out.append(project_and_status);
  append_json_string(out, cells[kStatus].text);
  out.append(R"(,"title":)"sv);
  append_json_string(out, cells[kTitle].text);
  out.append(R"(,"updated_at":)"sv);
  append_json_integer(out, cells[kUpdatedAt].integer);
  out.push_back('}');
}

}  // namespace

BrainResult<void> Brain::append_tasks_text_locked(std::string& out, std::string_view project_id) {
  // Room for the tasks up front (the count comes from the index alone), so the text is not copied
  // again and again while it grows.
  auto count = query_row<std::int64_t>(db_, "SELECT count(*) FROM tasks WHERE project_id=?1", {project_id},
                                       [](const Statement& row) { return row.integer(0); });
  if (count && *count) out.reserve(out.size() + static_cast<std::size_t>(**count) * kTaskTextEstimate);
  std::string project_and_status = R"(,"project_id":)";
  append_json_string(project_and_status, project_id);
  project_and_status.append(R"(,"status":)");

  auto stmt = db_.prepare(project_tasks_query(), {project_id});
  if (!stmt) return std::unexpected(BrainError::db(stmt.error().message));
  out.push_back('[');
  Cell cells[kTaskColumns];
  for (bool first = true;; first = false) {
    auto more = stmt->step();
    if (!more) return std::unexpected(BrainError::db(more.error().message));
    if (!*more) break;
    for (int c = 0; c < kTaskColumns; ++c) {
      if (c == kProjectId) continue;
      cells[c] = stmt->cell(c);
      const bool fits =
          cells[c].type == kTaskStorage[c].type || (kTaskStorage[c].nullable && cells[c].type == SQLITE_NULL);
      if (!fits) {
        // The record reader names the column and the type found.
        auto refused = read_task(*stmt);
        return std::unexpected(BrainError::db(refused ? "unreadable task row" : refused.error().message));
      }
    }
    if (!first) out.push_back(',');
    append_task(out, cells, project_and_status);
  }
  out.push_back(']');
  return {};
}

BrainResult<std::string> Brain::project_view_text(std::string_view project_id, std::int64_t limit) {
  std::lock_guard lock(mutex_);
  auto project = project_locked(project_id);
  if (!project) return std::unexpected(project.error());
  auto notes = notes_locked(project_id, limit);
  if (!notes) return std::unexpected(notes.error());
  auto handoffs = handoffs_locked(project_id, limit);
  if (!handoffs) return std::unexpected(handoffs.error());

  std::string out;
  out.append("{\"handoffs\":");
  append_list(out, *handoffs, append_handoff);
  out.append(",\"notes\":");
  append_list(out, *notes, append_note);
  out.append(",\"project\":{");
  append_project(out, *project);
  out.append("},\"tasks\":");
  if (auto tasks = append_tasks_text_locked(out, project_id); !tasks) return std::unexpected(tasks.error());
  out.push_back('}');
  return out;
}

}  // namespace vellicor::brain
