/*
 * Carries the project and task commands to the supervisor and turns its results into answers. Each
 * handler reads its arguments first, and a missing or mistyped one ends it with that argument's
 * error before the supervisor is called. Four handlers answer at once. Deletion runs as a task,
 * because it has to wait for the supervisor before it can drop the terminal channels of the
 * project's sessions.
 */
#include "app/shell/commands/project_commands.h"

#include "core/base/text.h"
#include "core/supervisor/supervisor.h"

namespace vellicor::shell {

using supervisor::CoreResult;
using supervisor::Supervisor;

namespace {

Answer add_project(const CommandContext& context, const Args& args) {
  auto name = VELLICOR_ARG(args.string("name"));
  auto path = VELLICOR_ARG(args.string("path"));
  // The path loses its outer blanks, but the name goes on as typed: " My App " keeps its spaces in
  // the record.
  return answer_of(context.state->supervisor->add_project(name, std::filesystem::path(std::string(trim(path)))));
}

Answer create_project(const CommandContext& context, const Args& args) {
  auto name = VELLICOR_ARG(args.string("name"));
  auto parent = VELLICOR_ARG(args.string("parent"));
  return answer_of(context.state->supervisor->create_project(name, std::filesystem::path(std::string(trim(parent)))));
}

Answer add_task(const CommandContext& context, const Args& args) {
  auto project_id = VELLICOR_ARG(args.string("projectId"));
  auto title = VELLICOR_ARG(args.string("title"));
  auto detail = VELLICOR_ARG(args.string("detail"));
  return answer_of(context.state->supervisor->add_task(project_id, title, detail));
}

Answer set_reviewer(const CommandContext& context, const Args& args) {
  auto project_id = VELLICOR_ARG(args.string("projectId"));
  // An absent key, null and "" all end in a project without a reviewer.
  auto reviewer = VELLICOR_ARG(args.optional_string("reviewer"));
  return answer_of(context.state->supervisor->brain()->set_reviewer(project_id, reviewer));
}

asio::awaitable<Answer> delete_project(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_CO_ARG(args.string("id"));
  auto remove_worktrees = VELLICOR_CO_ARG(args.boolean("removeWorktrees"));
  // A shared_ptr of its own keeps the supervisor alive while this task is suspended in the
  // co_await below.
  const std::shared_ptr<Supervisor> supervisor = context.state->supervisor;
  // Gathered before the deletion, since afterwards the supervisor no longer lists these sessions.
  std::vector<std::string> session_ids;
  for (const auto& session : supervisor->sessions()) {
    if (session.spec.project_id == id) session_ids.push_back(session.spec.id);
  }
  CoreResult<std::vector<std::string>> notes = co_await supervisor->delete_project(id, remove_worktrees);
  // A failed deletion leaves here, so the channels stay.
  if (!notes) co_return Answer::failure(notes.error().message());
  context.state->terminal_channels->remove(session_ids);
  co_return Answer::value(Json(*notes));
}

}  // namespace

void add_project_commands(CommandTable& table) {
  table.add_sync("add_project", add_project);
  table.add_sync("create_project", create_project);
  table.add_sync("add_task", add_task);
  table.add_sync("set_reviewer", set_reviewer);
  table.add_async("delete_project", delete_project);
}

}  // namespace vellicor::shell
