/*
 * Connects the page's project and task commands to the supervisor. Each handler reads its
 * arguments by the page's key names, makes one call, and answers with the resulting record as JSON
 * or with the error's message as a failure. `add_project_commands` is the only way in; the
 * handlers are private to this file.
 */
#include "app/shell/project_commands.h"

#include "core/base/text.h"
#include "core/supervisor/supervisor.h"

namespace vellicor::shell {

namespace {

Answer add_project(const CommandContext& context, const Args& args) {
  auto name = VELLICOR_ARG(args.string("name"));
  auto path = VELLICOR_ARG(args.string("path"));
  // The path is trimmed here, so " /srv/demo " becomes "/srv/demo", while the name is handed on as
  // received.
  auto project = context.state->supervisor->add_project(name, std::filesystem::path(std::string(trim(path))));
  if (!project) return Answer::failure(project.error().message());
  return Answer::value(to_json(*project));
}

Answer create_project(const CommandContext& context, const Args& args) {
  auto name = VELLICOR_ARG(args.string("name"));
  auto parent = VELLICOR_ARG(args.string("parent"));
  // `parent` gets the same trimming as the path in `add_project`.
  auto project = context.state->supervisor->create_project(name, std::filesystem::path(std::string(trim(parent))));
  if (!project) return Answer::failure(project.error().message());
  return Answer::value(to_json(*project));
}

Answer add_task(const CommandContext& context, const Args& args) {
  auto project_id = VELLICOR_ARG(args.string("projectId"));
  auto title = VELLICOR_ARG(args.string("title"));
  auto detail = VELLICOR_ARG(args.string("detail"));
  auto task = context.state->supervisor->add_task(project_id, title, detail);
  if (!task) return Answer::failure(task.error().message());
  return Answer::value(to_json(*task));
}

Answer set_reviewer(const CommandContext& context, const Args& args) {
  auto project_id = VELLICOR_ARG(args.string("projectId"));
  // Read as optional, unlike the project id, so a call can leave the project without a named
  // reviewer.
  auto reviewer = VELLICOR_ARG(args.optional_string("reviewer"));
  // Goes through the supervisor's brain object, where the other handlers call the supervisor
  // itself.
  auto project = context.state->supervisor->brain()->set_reviewer(project_id, reviewer);
  if (!project) return Answer::failure(project.error().message());
  return Answer::value(to_json(*project));
}

}  // namespace

// The strings are the names the page calls, so renaming one breaks its callers even though the
// code still builds.
void add_project_commands(CommandTable& table) {
  table.add_sync("add_project", add_project);
  table.add_sync("create_project", create_project);
  table.add_sync("add_task", add_task);
  table.add_sync("set_reviewer", set_reviewer);
}

}  // namespace vellicor::shell
