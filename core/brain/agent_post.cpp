/*
 * Stores a note signed by the calling agent, tied to a task if one is given. Blank kinds and
 * bodies are refused before the transaction begins; the project and task are then looked up inside
 * it. The new row is read back before the commit and returned.
 */
#include "core/base/clock.h"
#include "core/base/text.h"
#include "core/base/try.h"
#include "core/brain/agent_brain.h"
#include "core/brain/queries.h"
#include "core/brain/rows.h"
#include "core/brain/write_transaction.h"

namespace vellicor::brain {

BrainResult<Note> AgentBrain::post_note(std::string_view kind, std::string_view body,
                                        std::optional<std::int64_t> task_id) {
  if (trim(kind).empty()) return std::unexpected(BrainError::invalid("the note's kind is empty"));
  if (trim(body).empty()) return std::unexpected(BrainError::invalid("the note's body is empty"));
  auto tx = WriteTransaction::begin(db_);
  if (!tx) return fail(tx.error());
  VELLICOR_TRY(project());
  // The task itself is not used: the lookup is there to return its error for an unknown id before
  // anything is inserted.
  if (task_id) {
    VELLICOR_TRY(task(*task_id));
  }
  const std::string author = signature();
  const SqlParam task = task_id ? SqlParam(*task_id) : SqlParam(nullptr);
  if (auto done = execute(db_,
                          "INSERT INTO notes (project_id,task_id,kind,body,author,author_session,created_at) "
                          "VALUES (?1,?2,?3,?4,?5,?6,?7)",
                          {project_id_, task, kind, body, author, author_.session, now_ms()});
      !done)
    return fail(done.error());
  // The row id is the connection's latest insert, so no other insert may come between the two
  // statements.
  auto note = require_row<Note>(db_, std::string(kSelectNote) + " WHERE id=?1", {db_.last_insert_rowid()}, read_note,
                                BrainError::db("the new note could not be read back"));
  if (!note) return note;
  if (auto committed = tx->commit(); !committed) return fail(committed.error());
  return note;
}

}  // namespace vellicor::brain
