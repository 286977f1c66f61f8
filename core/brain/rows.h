#pragma once
// Reading the brain's records from query rows whose columns are in the records' declared order
// (a handoff's test result from the JSON text of test_json). A wrong storage type or a NULL in a
// required column fails the row; an unreadable test result does not.

#include "core/brain/records.h"
#include "core/brain/sqlite.h"

namespace vellicor::brain {

// A project's tasks, oldest first, in the columns `read_task` reads.
inline constexpr std::string_view kTasksQuery =
    "SELECT id,project_id,title,detail,status,claimed_by,claimed_session,created_by,updated_at "
    "FROM tasks WHERE project_id=?1 ORDER BY id";

SqlResult<Project> read_project(const Statement& row);
SqlResult<Task> read_task(const Statement& row);
SqlResult<Note> read_note(const Statement& row);
SqlResult<Handoff> read_handoff(const Statement& row);

}  // namespace vellicor::brain
