/*
 * Records a reviewer's verdict on a handoff and posts a note that tells of it. Both writes share
 * one transaction, so a verdict is not committed without its note. The handoff must be in review
 * and wait for this very agent; once judged it leaves that status, so a second verdict on it is
 * refused.
 */
#include "core/base/clock.h"
#include "core/base/text.h"
#include "core/base/try.h"
#include "core/brain/agent_brain.h"
#include "core/brain/queries.h"
#include "core/brain/write_transaction.h"

namespace vellicor::brain {

BrainResult<Handoff> AgentBrain::review(std::int64_t handoff_id, ReviewVerdict verdict, std::string_view notes) {
  auto tx = WriteTransaction::begin(db_);
  if (!tx) return fail(tx.error());
  VELLICOR_TRY(project());
  auto current = handoff(handoff_id);
  if (!current) return current;
  const std::string id_text = std::to_string(handoff_id);
  if (current->status != "in_review")
    return std::unexpected(BrainError::invalid("handoff " + id_text + " is " + current->status + ", not in review"));
  // A handoff without a reviewer compares unequal to any name, so it is refused here too, with
  // "nobody" in the message.
  if (current->reviewer != author_.agent)
    return std::unexpected(BrainError::invalid("handoff " + id_text + " waits for the review of " +
                                               current->reviewer.value_or("nobody") + ", not yours"));
  const std::string_view trimmed = trim(notes);
  const SqlParam stored_notes = trimmed.empty() ? SqlParam(nullptr) : SqlParam(trimmed);
  const bool approved = verdict == ReviewVerdict::approved;
  // Approval moves the handoff to "open", the status it would have had at once without a reviewer.
  if (auto done = rewrite_row(db_, "handoffs", handoff_id,
                              [&] {
                                return execute(db_,
                                               "UPDATE handoffs SET status=?1, review_verdict=?2, review_notes=?3 "
                                               "WHERE id=?4",
                                               {approved ? "open" : "changes_requested", verdict_name(verdict),
                                                stored_notes, handoff_id});
                              });
      !done)
    return fail(done.error());
  // For handoff 12, approval with blank notes reads "Approved handoff #12."; a refusal with the
  // notes " add a test " reads "Changes requested on handoff #12: add a test".
  std::string body = (approved ? "Approved handoff #" : "Changes requested on handoff #") + id_text;
  body += trimmed.empty() ? std::string(".") : ": " + std::string(trimmed);
  const SqlParam task = current->task_id ? SqlParam(*current->task_id) : SqlParam(nullptr);
  if (auto done = execute(db_,
                          "INSERT INTO notes (project_id,task_id,kind,body,author,author_session,created_at) "
                          "VALUES (?1,?2,'review',?3,?4,?5,?6)",
                          {project_id_, task, body, signature(), author_.session, now_ms()});
      !done)
    return fail(done.error());
  // Read again because current still holds the row from before the update.
  auto reviewed = handoff(handoff_id);
  if (!reviewed) return reviewed;
  if (auto committed = tx->commit(); !committed) return fail(committed.error());
  return reviewed;
}

}  // namespace vellicor::brain
