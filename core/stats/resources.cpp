/*
 * Adds up process counts and memory per tree from one process table. Parent links are first turned
 * into a child index, then `walk_tree` lists the ids below the own process and below each tracked
 * one, and the table supplies the figures for each id. The own walk is cut at tracked processes,
 * so their trees count under their own ids and not under `app`.
 */
#include "core/stats/resources.h"

#include <unistd.h>

#include <algorithm>
#include <unordered_set>

#include "core/base/text.h"

namespace vellicor::stats {

namespace {

using ChildIndex = std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>;

ChildIndex index_children(const os::ProcessTable& table) {
  ChildIndex children;
  for (const auto& [pid, entry] : table) {
    if (entry.parent) children[*entry.parent].push_back(pid);
  }
  return children;
}

// The ids of the tree below `start`, `start` included even when it is in `visited`; every id
// already in `visited` cuts off its subtree. Each id is listed once.
std::vector<std::uint32_t> walk_tree(const ChildIndex& children, std::uint32_t start,
                                     std::unordered_set<std::uint32_t> visited) {
  // `visited` is a private copy, so marks made in one walk never affect another.
  std::vector<std::uint32_t> out;
  std::vector<std::uint32_t> stack{start};
  bool first = true;
  while (!stack.empty()) {
    const std::uint32_t pid = stack.back();
    stack.pop_back();
    // Only the first pop may ignore `visited`. In a loop where 12 leads to 10, 11 and back to 12,
    // the second 12 is dropped here and the walk ends.
    const bool is_start = first && pid == start;
    first = false;
    if (!is_start && visited.contains(pid)) continue;
    visited.insert(pid);
    out.push_back(pid);
    if (const auto it = children.find(pid); it != children.end()) {
      stack.insert(stack.end(), it->second.begin(), it->second.end());
    }
  }
  return out;
}

}  // namespace

ResourceUsage summarize_resource_usage(const os::ProcessTable& table, std::uint32_t self_pid,
                                       const TrackedProcesses& tracked) {
  const ChildIndex children = index_children(table);
  ResourceUsage usage;

  std::unordered_set<std::uint32_t> excluded;
  for (const auto& [id, pid] : tracked) excluded.insert(pid);
  for (const std::uint32_t pid : walk_tree(children, self_pid, std::move(excluded))) {
    const auto it = table.find(pid);
    // Children come from the table itself, so only the start can be absent. A tracked process that
    // has ended thus gets zero totals.
    if (it == table.end()) continue;
    ++usage.app.processes;
    usage.app.memory_bytes += it->second.memory_bytes;
    usage.app_process_names.push_back(lossy_utf8(it->second.name));
  }

  for (const auto& [id, top] : tracked) {
    ProcessTotals totals;
    // Each tracked walk starts with nothing excluded, so a tracked process below another one
    // counts under both.
    for (const std::uint32_t pid : walk_tree(children, top, {})) {
      const auto it = table.find(pid);
      if (it == table.end()) continue;
      ++totals.processes;
      totals.memory_bytes += it->second.memory_bytes;
    }
    usage.sessions[id] = totals;
  }

  auto& names = usage.app_process_names;
  // `unique` removes only neighbouring repeats, so the names must be sorted first.
  std::stable_sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return usage;
}

ResourceUsage collect_resource_usage(const TrackedProcesses& tracked) {
  return summarize_resource_usage(os::read_process_table(), static_cast<std::uint32_t>(::getpid()), tracked);
}

Json resource_usage_json(const ResourceUsage& usage) {
  const auto totals_json = [](const ProcessTotals& t) {
    return Json{{"memory_bytes", t.memory_bytes}, {"processes", t.processes}};
  };
  // Starting from an object makes an empty result print as {} instead of null.
  Json sessions = Json::object();
  for (const auto& [id, totals] : usage.sessions) sessions[id] = totals_json(totals);
  return Json{{"app", totals_json(usage.app)},
              {"app_process_names", usage.app_process_names},
              {"sessions", std::move(sessions)}};
}

}  // namespace vellicor::stats
