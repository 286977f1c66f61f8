/*
 * Claims an open task for the calling agent. One write transaction spans the checks, the update
 * and the read-back, so the status that was tested is the status that gets changed. The commit
 * comes last, once the claimed row has been read, and each failure before it returns early with
 * its own error.
 */
#include "core/base/clock.h"
#include "core/base/try.h"
#include "core/brain/agent_brain.h"
#include "core/brain/queries.h"
#include "core/brain/write_transaction.h"

namespace vellicor::brain {

BrainResult<Task> AgentBrain::claim_task(std::int64_t task_id) {
  auto tx = WriteTransaction::begin(db_);
  if (!tx) return fail(tx.error());
  VELLICOR_TRY(project());
  auto current = task(task_id);
  if (!current) return current;
  // Tested before the general status check so that the error can name the holder: task 7 gives
  // "task 7 is already claimed by ..." and not "task 7 is claimed, not open".
  if (current->status == "claimed")
    return std::unexpected(BrainError::already_claimed(task_id, current->claimed_by.value_or("another agent")));
  if (current->status != "open") return std::unexpected(BrainError::not_open(task_id, current->status));
  const std::string by = signature();
  if (auto done = rewrite_row(db_, "tasks", task_id,
                              [&] {
                                return execute(db_,
                                               "UPDATE tasks SET status='claimed', claimed_by=?1, claimed_session=?2, "
                                               "updated_at=?3 WHERE id=?4 AND status='open'",
                                               {by, author_.session, now_ms(), task_id});
                              });
      !done)
    return fail(done.error());
  auto claimed = task(task_id);
  if (!claimed) return claimed;
  if (auto committed = tx->commit(); !committed) return fail(committed.error());
  return claimed;
}

}  // namespace vellicor::brain
