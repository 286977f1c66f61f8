#include "core/brain/rows.h"

#include "core/brain/handoff_test_result.h"
#include "core/brain/long_texts.h"
#include "core/brain/text_limits.h"

namespace vellicor::brain {

SqlResult<Project> read_project(const Statement& row) {
  RowReader r(row);
  Project p{.id = capped_text(r.text()),
            .name = capped_text(r.text()),
            .repo_path = capped_text(r.text()),
            .created_at = r.integer(),
            .reviewer = capped_text(r.optional_text())};
  return r.finish(std::move(p));
}

SqlResult<Task> read_task(const Statement& row) {
  RowReader r(row);
  Task t{.id = r.integer(),
         .project_id = capped_text(r.text()),
         .title = capped_text(r.text()),
         .detail = capped_text(r.text()),
         .status = capped_text(r.text()),
         .claimed_by = capped_text(r.optional_text()),
         .claimed_session = capped_text(r.optional_text()),
         .created_by = capped_text(r.text()),
         .updated_at = r.integer()};
  return r.finish(std::move(t));
}

SqlResult<Note> read_note(const Statement& row) {
  RowReader r(row);
  Note n{.id = r.integer(),
         .project_id = capped_text(r.text()),
         .task_id = r.optional_integer(),
         .kind = capped_text(r.text()),
         .body = capped_text(r.text()),
         .author = capped_text(r.text()),
         .author_session = capped_text(r.text()),
         .created_at = r.integer()};
  return r.finish(std::move(n));
}

namespace {

// An unreadable test result is never an error: the handoff simply has none. Nor is one longer than
// any the brain MCP server writes, however it goes on: such a value is read only as far as
// kMaxTestJsonBytes and one more byte where it is too long to load (long_texts.h), and a row
// rewritten then keeps no more of it than reads as none.
std::optional<TestResult> read_test(RowReader& r) {
  const auto text = r.text_if_any();
  if (!text || text->size() > kMaxTestJsonBytes) return std::nullopt;
  auto test = parse_test_result(*text);
  if (test) {
    test->command = capped_text(std::move(test->command));
    test->summary = capped_text(std::move(test->summary));
  }
  return test;
}

}  // namespace

SqlResult<Handoff> read_handoff(const Statement& row) {
  RowReader r(row);
  Handoff h{.id = r.integer(),
            .project_id = capped_text(r.text()),
            .task_id = r.optional_integer(),
            .from_agent = capped_text(r.text()),
            .from_session = capped_text(r.text()),
            .to_agent = capped_text(r.optional_text()),
            .summary = capped_text(r.text()),
            .branch = capped_text(r.optional_text()),
            .commit = capped_text(r.optional_text()),
            .worktree = capped_text(r.optional_text()),
            .test = read_test(r),
            .open_question = capped_text(r.optional_text()),
            .status = capped_text(r.text()),
            .picked_up_by = capped_text(r.optional_text()),
            .created_at = r.integer(),
            .reviewer = capped_text(r.optional_text()),
            .review_verdict = capped_text(r.optional_text()),
            .review_notes = capped_text(r.optional_text())};
  return r.finish(std::move(h));
}

}  // namespace vellicor::brain
