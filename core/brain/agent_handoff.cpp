#include "core/base/clock.h"
#include "core/base/text.h"
#include "core/base/try.h"
#include "core/brain/agent_brain.h"
#include "core/brain/queries.h"
#include "core/brain/write_transaction.h"

namespace vellicor::brain {

namespace {

// Blank texts are stored as absent, names without blanks around them: the app and the other agents
// match `to_agent` against agent names exactly, and show evidence rows only for what is set.
SqlParam optional_param(const std::optional<std::string>& value, bool trimmed = false) {
  if (!value || trim(*value).empty()) return SqlParam(nullptr);
  return trimmed ? SqlParam(trim(*value)) : SqlParam(std::string_view(*value));
}

}  // namespace

BrainResult<Handoff> AgentBrain::hand_off(const HandoffRequest& request) {
  if (trim(request.summary).empty()) return std::unexpected(BrainError::invalid("the handoff's summary is empty"));
  auto tx = WriteTransaction::begin(db_);
  if (!tx) return fail(tx.error());
  auto current = VELLICOR_TRY(project());
  if (request.task_id) {
    VELLICOR_TRY(task(*request.task_id));
  }
  // In review mode every handoff goes to the reviewer first, except the reviewer's own.
  const bool reviewed = current.reviewer && *current.reviewer != author_.agent;
  const std::string status = reviewed ? "in_review" : "open";
  const std::optional<std::string> reviewer = reviewed ? current.reviewer : std::nullopt;
  const std::optional<std::string> test_json =
      request.test ? std::optional(dump_compact(to_json(*request.test))) : std::nullopt;
  const SqlParam task = request.task_id ? SqlParam(*request.task_id) : SqlParam(nullptr);
  if (auto done =
          execute(db_,
                  "INSERT INTO handoffs (project_id,task_id,from_agent,from_session,to_agent,summary,branch,commit_sha,"
                  "worktree,test_json,open_question,status,created_at,reviewer) "
                  "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)",
                  {project_id_, task, author_.agent, author_.session, optional_param(request.to_agent, true),
                   request.summary, optional_param(request.branch), optional_param(request.commit),
                   optional_param(request.worktree), optional_param(test_json), optional_param(request.open_question),
                   status, now_ms(), optional_param(reviewer)});
      !done)
    return fail(done.error());
  auto made = handoff(db_.last_insert_rowid());
  if (!made) return made;
  if (auto committed = tx->commit(); !committed) return fail(committed.error());
  return made;
}

}  // namespace vellicor::brain
