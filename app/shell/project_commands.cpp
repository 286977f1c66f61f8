#include "app/shell/project_commands.h"

#include "core/base/text.h"
#include "core/supervisor/supervisor.h"

namespace vellicor::shell {

namespace {

Answer add_project(const CommandContext& c, const Args& a) {
  auto name = a.string("name");
  if (!name) return Answer::failure(name.error());
  auto path = a.string("path");
  if (!path) return Answer::failure(path.error());
  auto project = c.state->supervisor->add_project(*name, std::filesystem::path(std::string(trim(*path))));
  if (!project) return Answer::failure(project.error().message());
  return Answer::value(to_json(*project));
}

Answer create_project(const CommandContext& c, const Args& a) {
  auto name = a.string("name");
  if (!name) return Answer::failure(name.error());
  auto parent = a.string("parent");
  if (!parent) return Answer::failure(parent.error());
  auto project = c.state->supervisor->create_project(*name, std::filesystem::path(std::string(trim(*parent))));
  if (!project) return Answer::failure(project.error().message());
  return Answer::value(to_json(*project));
}

Answer add_task(const CommandContext& c, const Args& a) {
  auto project_id = a.string("projectId");
  if (!project_id) return Answer::failure(project_id.error());
  auto title = a.string("title");
  if (!title) return Answer::failure(title.error());
  auto detail = a.string("detail");
  if (!detail) return Answer::failure(detail.error());
  auto task = c.state->supervisor->add_task(*project_id, *title, *detail);
  if (!task) return Answer::failure(task.error().message());
  return Answer::value(to_json(*task));
}

Answer set_reviewer(const CommandContext& c, const Args& a) {
  auto project_id = a.string("projectId");
  if (!project_id) return Answer::failure(project_id.error());
  auto reviewer = a.optional_string("reviewer");
  if (!reviewer) return Answer::failure(reviewer.error());
  auto project = c.state->supervisor->brain()->set_reviewer(*project_id, *reviewer);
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
