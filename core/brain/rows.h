#pragma once
// Reading the brain's records from query rows whose columns are in the records' declared order
// (a handoff's test result from the JSON text of test_json; one longer than kMaxTestJsonBytes is
// none). A wrong storage type or a NULL in a required column fails the row; an unreadable test
// result does not. Every text, ids included, is cut
// to kMaxTextBytes (text_limits.h).

#include "core/brain/records.h"
#include "core/brain/sqlite.h"

namespace vellicor::brain {

SqlResult<Project> read_project(const Statement& row);
SqlResult<Task> read_task(const Statement& row);
SqlResult<Note> read_note(const Statement& row);
SqlResult<Handoff> read_handoff(const Statement& row);

}  // namespace vellicor::brain
