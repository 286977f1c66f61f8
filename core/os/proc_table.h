#pragma once
// One reading of the process table from /proc: id, parent id, name and resident memory of every
// process that could be read.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vellicor::os {

struct ProcessEntry {
  std::uint32_t pid = 0;
  std::optional<std::uint32_t> parent;  // absent for the roots (parent id 0)
  std::string name;                     // the kernel's command name, as read (not necessarily UTF-8)
  std::uint64_t memory_bytes = 0;       // resident pages × page size
};

using ProcessTable = std::unordered_map<std::uint32_t, ProcessEntry>;

// Parses the text of /proc/<pid>/stat: the name sits between the first "(" and the last ")" (it
// may itself hold parentheses and spaces); the state, the parent id, the process group and the
// session id follow the last ")".
struct StatFields {
  std::string name;
  std::uint32_t parent = 0;
  std::uint32_t session = 0;
};
std::optional<StatFields> parse_proc_stat(std::string_view text);

// The resident page count, the second number of /proc/<pid>/statm.
std::optional<std::uint64_t> parse_statm_resident(std::string_view text);

// Every numbered folder under `proc_root` whose stat and statm files can be read; processes that
// end while being read are left out.
ProcessTable read_process_table(const std::filesystem::path& proc_root = "/proc");

// The ids of every process below `root` (children, their children, ...), from one reading of the
// parent ids under `proc_root`; `root` itself is not listed.
std::vector<std::uint32_t> descendants(std::uint32_t root, const std::filesystem::path& proc_root = "/proc");

// The parent id of `pid` now, or nullopt when it cannot be read (gone).
std::optional<std::uint32_t> parent_of(std::uint32_t pid, const std::filesystem::path& proc_root = "/proc");

// The ids of the processes whose session id is `session`, the session leader included.
std::vector<std::uint32_t> session_members(std::uint32_t session, const std::filesystem::path& proc_root = "/proc");

}  // namespace vellicor::os
