// The brain view as JSON text. The tasks are written straight from the query's rows; the project,
// the notes and the handoffs (a hundred of each at most) through their records.

#include <cstring>
#include <string>
#include <string_view>

#include "core/base/json_text.h"
#include "core/base/text.h"
#include "core/base/try.h"
#include "core/brain/brain.h"
#include "core/brain/queries.h"
#include "core/brain/rows.h"
#include "core/brain/text_limits.h"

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

// A text of a row, cut as the record readers cut it (text_limits.h).
void append_capped(std::string& out, std::string_view text) {
  if (text.size() <= kMaxTextBytes) return append_json_string(out, text);
  append_json_string(out, std::string(cut_at_char_boundary(text, kMaxTextBytes)) + "…");
}

void append_text_or_null(std::string& out, const Cell& cell) {
  if (cell.type == SQLITE_NULL) {
    out.append("null");
  } else {
    append_capped(out, cell.text);
  }
}

// The text around a task's values, keys in sorted order. The project id is the one the query asked
// for (the rows are those whose id equals it byte for byte), written once up front as
// `project_and_status`: the text between the id's value and the status's value.
constexpr std::string_view kClaimedByKey = R"({"claimed_by":)";
constexpr std::string_view kClaimedSessionKey = R"(,"claimed_session":)";
constexpr std::string_view kCreatedByKey = R"(,"created_by":)";
constexpr std::string_view kDetailKey = R"(,"detail":)";
constexpr std::string_view kIdKey = R"(,"id":)";
constexpr std::string_view kTitleKey = R"(,"title":)";
constexpr std::string_view kUpdatedAtKey = R"(,"updated_at":)";
constexpr std::size_t kTaskKeysLength = kClaimedByKey.size() + kClaimedSessionKey.size() + kCreatedByKey.size() +
                                        kDetailKey.size() + kIdKey.size() + kTitleKey.size() + kUpdatedAtKey.size() +
                                        1;  // and the closing brace
constexpr std::size_t kIntegerRoom = 20;

// One task, keys in sorted order, through `w`: pieces of text as they stand, JSON strings of texts
// (or null), integers.
template <typename Writer>
void write_task(Writer& w, const Cell (&cells)[kTaskColumns], std::string_view project_and_status) {
  w.piece(kClaimedByKey);
  w.text_or_null(cells[kClaimedBy]);
  w.piece(kClaimedSessionKey);
  w.text_or_null(cells[kClaimedSession]);
  w.piece(kCreatedByKey);
  w.text(cells[kCreatedBy].text);
  w.piece(kDetailKey);
  w.text(cells[kDetail].text);
  w.piece(kIdKey);
  w.integer(cells[kId].integer);
  w.piece(project_and_status);
  w.text(cells[kStatus].text);
  w.piece(kTitleKey);
  w.text(cells[kTitle].text);
  w.piece(kUpdatedAtKey);
  w.integer(cells[kUpdatedAt].integer);
  w.piece("}");
}

// Appends through the text writers: any text, escapes and replacements included.
struct Appender {
  std::string& out;
  void piece(std::string_view p) { out.append(p); }
  void text(std::string_view t) { append_capped(out, t); }
  void text_or_null(const Cell& cell) { append_text_or_null(out, cell); }
  void integer(std::int64_t n) { append_json_integer(out, n); }
};

// Writes into room made beforehand; for texts that need no escape and no cut.
struct Placer {
  char* at;
  void piece(std::string_view p) {
    std::memcpy(at, p.data(), p.size());
    at += p.size();
  }
  void text(std::string_view plain) {
    *at++ = '"';
    piece(plain);
    *at++ = '"';
  }
  void text_or_null(const Cell& cell) { cell.type == SQLITE_NULL ? piece("null") : text(cell.text); }
  void integer(std::int64_t n) { at = write_json_integer(at, n); }
};

// The usual task, whose texts need no escape, has a text of known length: it is placed straight into
// room made for it in one step. Any other goes through the text writers.
void append_task(std::string& out, const Cell (&cells)[kTaskColumns], std::string_view project_and_status) {
  std::size_t room = kTaskKeysLength + project_and_status.size() + 2 * kIntegerRoom;
  for (const int c : {kClaimedBy, kClaimedSession, kCreatedBy, kDetail, kStatus, kTitle}) {
    if (cells[c].type == SQLITE_NULL) {
      room += 4;
    } else if (cells[c].text.size() <= kMaxTextBytes && is_plain_json_text(cells[c].text)) {
      room += cells[c].text.size() + 2;
    } else {
      Appender appender{out};
      return write_task(appender, cells, project_and_status);
    }
  }
  const std::size_t start = out.size();
  out.resize_and_overwrite(start + room, [&](char* text, std::size_t) {
    Placer placer{text + start};
    write_task(placer, cells, project_and_status);
    return static_cast<std::size_t>(placer.at - text);
  });
}

// The tasks of `query` as a JSON list; a row of the wrong storage types fails with the record
// reader's text.
SqlResult<void> append_tasks_rows(std::string& out, Connection& db, const std::string& query,
                                  std::string_view project_id, std::string_view project_and_status) {
  auto stmt = VELLICOR_TRY(db.prepare(query, {project_id}));
  out.push_back('[');
  Cell cells[kTaskColumns];
  for (bool first = true;; first = false) {
    auto more = VELLICOR_TRY(stmt.step());
    if (!more) break;
    for (int c = 0; c < kTaskColumns; ++c) {
      if (c == kProjectId) continue;
      cells[c] = stmt.cell(c);
      const bool fits =
          cells[c].type == kTaskStorage[c].type || (kTaskStorage[c].nullable && cells[c].type == SQLITE_NULL);
      if (!fits) {
        // The record reader names the column and the type found.
        auto refused = read_task(stmt);
        return std::unexpected(refused ? SqlError{"unreadable task row"} : refused.error());
      }
    }
    if (!first) out.push_back(',');
    append_task(out, cells, project_and_status);
  }
  out.push_back(']');
  return {};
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

  // A text too long to be loaded fails the query before its row: then the tasks are written again
  // from the start with their texts read only as far as their cuts (long_texts.h).
  const std::size_t start = out.size();
  const std::string queries[] = {project_tasks_query(), with_texts_cut(project_tasks_query())};
  for (const std::string& query : queries) {
    out.resize(start);
    auto written = append_tasks_rows(out, db_, query, project_id, project_and_status);
    if (written) return {};
    if (!is_too_long(written.error()) || &query == &queries[1])
      return std::unexpected(BrainError::db(written.error().message()));
  }
  return {};
}

BrainResult<std::string> Brain::project_view_text(std::string_view project_id, std::int64_t limit) {
  std::lock_guard lock(mutex_);
  auto project = VELLICOR_TRY(project_locked(project_id));
  auto notes = VELLICOR_TRY(notes_locked(project_id, limit));
  auto handoffs = VELLICOR_TRY(handoffs_locked(project_id, limit));

  std::string out;
  out.append("{\"handoffs\":");
  append_list(out, handoffs, append_handoff);
  out.append(",\"notes\":");
  append_list(out, notes, append_note);
  out.append(",\"project\":{");
  append_project(out, project);
  out.append("},\"tasks\":");
  VELLICOR_TRY(append_tasks_text_locked(out, project_id));
  out.push_back('}');
  return out;
}

}  // namespace vellicor::brain
