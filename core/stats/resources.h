#pragma once
// How many processes the program runs and how much memory they use: the program's own process
// tree, and the tree of each tracked session or terminal process.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/os/proc_table.h"

namespace vellicor::stats {

struct ProcessTotals {
  std::uint64_t processes = 0;
  std::uint64_t memory_bytes = 0;  // sum of resident memory
  bool operator==(const ProcessTotals&) const = default;
};

struct ResourceUsage {
  ProcessTotals app;                              // own tree, without the tracked trees
  std::vector<std::string> app_process_names;     // names counted in `app`, sorted by bytes, unique
  std::map<std::string, ProcessTotals> sessions;  // one entry per tracked id
};

// Tracked id (session or terminal) to the process id at the top of its tree.
using TrackedProcesses = std::map<std::string, std::uint32_t>;

// Totals over `table` for the tree of `self_pid` and for each tracked tree. Walks visit each id at
// most once, so parent links that form a loop (ids are reused) cannot make them endless.
ResourceUsage summarize_resource_usage(const os::ProcessTable& table, std::uint32_t self_pid,
                                       const TrackedProcesses& tracked);

// One fresh reading of /proc, summarized for this process. Never fails.
ResourceUsage collect_resource_usage(const TrackedProcesses& tracked);

// {"app":{"memory_bytes":…,"processes":…},"app_process_names":[…],"sessions":{id:{…},…}}, keys sorted.
Json resource_usage_json(const ResourceUsage& usage);

}  // namespace vellicor::stats
