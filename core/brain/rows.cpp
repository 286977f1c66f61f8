#include "core/brain/rows.h"

#include "core/brain/handoff_test_result.h"

namespace vellicor::brain {

SqlResult<Project> read_project(const Statement& row) {
  RowReader r(row);
  Project p{.id = r.text(),
            .name = r.text(),
            .repo_path = r.text(),
            .created_at = r.integer(),
            .reviewer = r.optional_text()};
  return r.finish(std::move(p));
}

SqlResult<Task> read_task(const Statement& row) {
  RowReader r(row);
  Task t{.id = r.integer(),
         .project_id = r.text(),
         .title = r.text(),
         .detail = r.text(),
         .status = r.text(),
         .claimed_by = r.optional_text(),
         .claimed_session = r.optional_text(),
         .created_by = r.text(),
         .updated_at = r.integer()};
  return r.finish(std::move(t));
}

SqlResult<Note> read_note(const Statement& row) {
  RowReader r(row);
  Note n{.id = r.integer(),
         .project_id = r.text(),
         .task_id = r.optional_integer(),
         .kind = r.text(),
         .body = r.text(),
         .author = r.text(),
         .author_session = r.text(),
         .created_at = r.integer()};
  return r.finish(std::move(n));
}

namespace {

// An unreadable test result is never an error: the handoff simply has none.
std::optional<TestResult> read_test(RowReader& r) {
  const auto text = r.text_if_any();
  return text ? parse_test_result(*text) : std::nullopt;
}

}  // namespace

SqlResult<Handoff> read_handoff(const Statement& row) {
  RowReader r(row);
  Handoff h{.id = r.integer(),
            .project_id = r.text(),
            .task_id = r.optional_integer(),
            .from_agent = r.text(),
            .from_session = r.text(),
            .to_agent = r.optional_text(),
            .summary = r.text(),
            .branch = r.optional_text(),
            .commit = r.optional_text(),
            .worktree = r.optional_text(),
            .test = read_test(r),
            .open_question = r.optional_text(),
            .status = r.text(),
            .picked_up_by = r.optional_text(),
            .created_at = r.integer(),
            .reviewer = r.optional_text(),
            .review_verdict = r.optional_text(),
            .review_notes = r.optional_text()};
  return r.finish(std::move(h));
}

}  // namespace vellicor::brain
