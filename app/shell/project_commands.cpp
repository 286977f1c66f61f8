#include "app/shell/project_commands.h"

#include "core/base/text.h"
#include "core/supervisor/supervisor.h"

namespace vellicor::shell {

namespace {

Answer add_project(const CommandContext& context, const Args& args) {
  auto name = args.string("name");
  if (!name) return Answer::failure(name.error());
  auto path = args.string("path");
  if (!path) return Answer::failure(path.error());
  auto project = context.state->supervisor->add_project(*name, std::filesystem::path(std::string(trim(*path))));
  if (!project) return Answer::failure(project.error().message());
  return Answer::value(to_json(*project));
}

Answer create_project(const CommandContext& context, const Args& args) {
  auto name = args.string("name");
  if (!name) return Answer::failure(name.error());
  auto parent = args.string("parent");
  if (!parent) return Answer::failure(parent.error());
  auto project = context.state->supervisor->create_project(*name, std::filesystem::path(std::string(trim(*parent))));
  if (!project) return Answer::failure(project.error().message());
  return Answer::value(to_json(*project));
}

Answer add_task(const CommandContext& context, const Args& args) {
  auto project_id = args.string("projectId");
  if (!project_id) return Answer::failure(project_id.error());
  auto title = args.string("title");
  if (!title) return Answer::failure(title.error());
  auto detail = args.string("detail");
  if (!detail) return Answer::failure(detail.error());
  auto task = context.state->supervisor->add_task(*project_id, *title, *detail);
  if (!task) return Answer::failure(task.error().message());
  return Answer::value(to_json(*task));
}

Answer set_reviewer(const CommandContext& context, const Args& args) {
  auto project_id = args.string("projectId");
  if (!project_id) return Answer::failure(project_id.error());
  auto reviewer = args.optional_string("reviewer");
  if (!reviewer) return Answer::failure(reviewer.error());
  auto project = context.state->supervisor->brain()->set_reviewer(*project_id, *reviewer);
  if (!project) return Answer::failure(project.error().message());
  return Answer::value(to_json(*project));
}

}  // namespace

void add_project_commands(CommandTable& table) {
  table.add_sync("add_project", add_project);
  table.add_sync("create_project", create_project);
  table.add_sync("add_task", add_task);
  table.add_sync("set_reviewer", set_reviewer);
}

}  // namespace vellicor::shell
