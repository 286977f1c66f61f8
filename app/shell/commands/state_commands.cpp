/*
 * Answers the page's questions about the program's state: one snapshot of all lists, a project's
 * brain view, pages of a session's output and the resources in use. It also takes the page's
 * report that it is ready and its requests to open an address. The handlers run at once and mostly
 * read through the supervisor. The snapshot is joined together as text, because its top-level
 * members have a fixed order that a plain Json object would not keep.
 */
#include "app/shell/commands/state_commands.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/shell/commands/measure_file.h"
#include "app/shell/setup/start_timeline.h"
#include "core/programs/browser.h"
#include "core/stats/resources.h"
#include "core/supervisor/supervisor.h"

namespace vellicor::shell {

using output::OutputPage;
using programs::open_in_browser;
using stats::collect_resource_usage;
using stats::resource_usage_json;
using supervisor::Supervisor;

namespace {

// The session's worktree folder when a start has made it (git's link file is in it), else null: an
// agent whose start failed before git made its worktree has no folder and no branch of its own.
Json made_worktree(const Supervisor& supervisor, const records::SessionSpec& spec,
                   const std::vector<brain::Project>& projects) {
  if (!spec.use_worktree) return nullptr;
  // A session whose project is not in the list gets null, since the worktree path cannot be worked
  // out without the project.
  const auto project = std::ranges::find(projects, spec.project_id, &brain::Project::id);
  if (project == projects.end()) return nullptr;
  const auto path = supervisor.worktree_path(spec, *project);
  if (!path) return nullptr;
  std::error_code ec;
  // symlink_status looks at the entry itself without following a link, and the error_code form
  // reports a missing path as not found instead of throwing.
  if (!std::filesystem::exists(std::filesystem::symlink_status(*path / ".git", ec))) return nullptr;
  return path->string();
}

}  // namespace

std::expected<std::string, std::string> snapshot_text(const AppState& state) {
  Supervisor& supervisor = *state.supervisor;
  Json providers = Json::array();
  for (const auto& provider : supervisor.providers()) providers.push_back(to_json(provider));
  Json profiles = Json::array();
  for (const auto& [profile, status] : supervisor.profiles()) {
    Json entry = to_json(profile);
    entry["status"] = to_json(status);
    profiles.push_back(std::move(entry));
  }
  // Read once and used twice, for the projects list and for finding each session's worktree, so
  // both rest on the same data. If it fails there is no partial snapshot.
  auto stored = supervisor.brain()->projects();
  if (!stored) return std::unexpected(stored.error().message());
  Json projects = Json::array();
  for (const auto& project : *stored) projects.push_back(to_json(project));
  Json sessions = Json::array();
  for (const auto& session : supervisor.sessions()) {
    Json entry = to_json(session);
    entry["worktree"] = made_worktree(supervisor, session.spec, *stored);
    sessions.push_back(std::move(entry));
  }
  // Approvals keep the declared order of their fields; the other lists use Json, which sorts its
  // keys.
  OrderedJson approvals = OrderedJson::array();
  for (const auto& approval : supervisor.approvals()->list()) approvals.push_back(to_ordered_json(approval));

  // The record's members in declared order; the lists inside keep their own forms.
  std::string text = "{\"providers\":" + dump_compact(providers);
  text += ",\"missing_providers\":" + dump_compact(Json(state.warnings));
  text += ",\"profiles\":" + dump_compact(profiles);
  text += ",\"projects\":" + dump_compact(projects);
  text += ",\"sessions\":" + dump_compact(sessions);
  text += ",\"approvals\":" + dump_compact(approvals);
  text += "}";
  return text;
}

namespace {

Answer snapshot(const CommandContext& context, const Args&) {
  auto text = snapshot_text(*context.state);
  if (!text) return Answer::failure(text.error());
  timeline::mark("snapshot made");
  // The text is JSON already, so it is passed on as it is; Answer::value would take a Json value
  // instead.
  return Answer{Answer::Kind::json, std::move(*text)};
}

Answer brain(const CommandContext& context, const Args& args) {
  auto project_id = VELLICOR_ARG(args.string("projectId"));
  // The limit keeps the newest entries: of 150 notes the view holds the last 100, oldest first.
  auto text = context.state->supervisor->brain()->project_view_text(project_id, kBrainListLimit);
  if (!text) return Answer::failure(text.error().message());
  return Answer{Answer::Kind::json, std::move(*text)};
}

Answer output(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_ARG(args.string("id"));
  auto from = VELLICOR_ARG(args.u64("from"));
  auto count = VELLICOR_ARG(args.usize("count"));
  // Bounds the size of one answer: a request for 5000 rows gets at most 2000, and the caller asks
  // again from a later row for the rest.
  const OutputPage page = context.state->supervisor->output()->read(id, from, std::min(count, kOutputPageMax));
  Json rows = Json::array();
  for (const auto& row : page.rows) rows.push_back(to_json(row));
  // "first" and "total" describe the whole log and not this page, so a caller can tell where the
  // kept rows begin even when "rows" is empty.
  return Answer::value(Json{{"first", page.first}, {"rows", std::move(rows)}, {"total", page.total}});
}

Answer resources(const CommandContext& context, const Args&) {
  return Answer::value(resource_usage_json(collect_resource_usage(context.state->supervisor->tracked_ids())));
}

Answer ui_ready(const CommandContext& context, const Args&) {
  // Taken before anything else, so writing the measure file is not counted. The steady clock keeps
  // the figure right when the system time is changed.
  const std::uint64_t ms = elapsed_ms(context.state->started, std::chrono::steady_clock::now());
  // The answer does not depend on this write: when the file cannot be written, the page still gets
  // its number.
  record_start_up_measure(ms);
  timeline::ready();
  return Answer::value(Json(ms));
}

Answer open_url(const CommandContext&, const Args& args) {
  auto url = VELLICOR_ARG(args.string("url"));
  open_in_browser(url);
  // Null whatever became of the address.
  return Answer::null();
}

}  // namespace

void add_state_commands(CommandTable& table) {
  table.add_sync("snapshot", snapshot);
  table.add_sync("brain", brain);
  table.add_sync("output", output);
  table.add_sync("resources", resources);
  table.add_sync("ui_ready", ui_ready);
  table.add_sync("open_url", open_url);
}

}  // namespace vellicor::shell
