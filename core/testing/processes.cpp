/*
 * Looks up real processes in /proc at each call and keeps none of it between calls. all_pids()
 * supplies the candidates and proc_state() their parsed state, which the group, zombie and marker
 * searches filter; a process that vanishes between the two steps just drops out. job_guardians()
 * works from the os layer's process table instead. A marker from new_marker() goes into a started
 * program's arguments, where processes_marked() finds it later.
 */
#include "core/testing/processes.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>

#include "core/base/files.h"
#include "core/os/job_protocol.h"
#include "core/os/proc_table.h"

namespace vellicor::testing {

namespace {

// A file that cannot be read gives "", the same as an empty one, so a vanished process needs no
// handling of its own.
std::string proc_file(pid_t pid, const char* name) {
  return read_file("/proc/" + std::to_string(pid) + "/" + name).value_or(std::string());
}

std::vector<pid_t> all_pids() {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const auto name = e.path().filename().string();
    // /proc also holds entries such as "self" and "meminfo"; only names made of digits alone are
    // processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

bool living(const std::optional<ProcState>& s) { return s && s->state != 'Z' && s->state != 'X'; }

}  // namespace

std::optional<ProcState> proc_state(pid_t pid) {
  const std::string text = proc_file(pid, "stat");
  // The second field is the program's name in parentheses, which may hold spaces and ")" itself,
  // so parsing starts after the last one: "12 (a) b) S 1 12" gives state S, parent 1, group 12.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  ProcState s;
  rest >> s.state >> s.ppid >> s.pgrp;
  if (!rest) return std::nullopt;
  return s;
}

bool process_gone(pid_t pid) { return !proc_state(pid).has_value(); }

bool process_ended(pid_t pid) { return !living(proc_state(pid)); }

std::vector<pid_t> live_group_members(pid_t pgrp) {
  std::vector<pid_t> out;
  for (const pid_t pid : all_pids()) {
    const auto s = proc_state(pid);
    if (living(s) && s->pgrp == pgrp) out.push_back(pid);
  }
  return out;
}

int zombie_children() {
  int n = 0;
  for (const pid_t pid : all_pids()) {
    const auto s = proc_state(pid);
    if (s && s->ppid == ::getpid() && s->state == 'Z') ++n;
  }
  return n;
}

// The pid keeps apart test processes running side by side, the counter the calls within one: in
// process 50 the first two calls for "agent" end in "agent-50-1" and "agent-50-2".
std::string new_marker(const std::string& what) {
  static std::atomic<int> counter = 0;
  return "vellicor-mark-" + what + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

std::vector<pid_t> processes_marked(const std::string& marker) {
  // With its closing NUL the name has to match the whole first argument, not just the start of a
  // longer one.
  const std::string guardian = std::string(os::job::kGuardianName) + '\0';
  std::vector<pid_t> out;
  for (const pid_t pid : all_pids()) {
    const std::string args = proc_file(pid, "cmdline");
    // Zombies and kernel threads have an empty command line.
    if (args.empty() || args.starts_with(guardian)) continue;
    bool found = false;
    // Compares whole arguments, since one marker can begin another ("-50-1" and "-50-10"). A last
    // argument without a NUL ends at args.size(), and end + 1 then stops the loop.
    for (std::size_t at = 0; at < args.size() && !found;) {
      const std::size_t end = std::min(args.find('\0', at), args.size());
      found = args.compare(at, end - at, marker) == 0;
      at = end + 1;
    }
    if (found && living(proc_state(pid))) out.push_back(pid);
  }
  return out;
}

std::vector<pid_t> job_guardians(pid_t parent, bool waiting_only) {
  const auto table = os::read_process_table();
  const auto has_children = [&](std::uint32_t pid) {
    return std::any_of(table.begin(), table.end(), [&](const auto& e) { return e.second.parent == pid; });
  };
  std::vector<pid_t> out;
  for (const auto& [pid, entry] : table) {
    if (entry.parent != static_cast<std::uint32_t>(parent) || entry.name != os::job::kGuardianName) continue;
    if (waiting_only && has_children(pid)) continue;
    out.push_back(static_cast<pid_t>(pid));
  }
  return out;
}

std::vector<std::string> environment_of(pid_t pid) {
  const std::string raw = read_file("/proc/" + std::to_string(pid) + "/environ").value_or("");
  std::vector<std::string> out;
  for (std::size_t at = 0; at < raw.size();) {
    const auto end = raw.find('\0', at);
    // If the last entry has no NUL, end is npos and substr cuts the oversized count at the end of
    // raw, so the entry is kept.
    out.push_back(raw.substr(at, end - at));
    at = end == std::string::npos ? raw.size() : end + 1;
  }
  return out;
}

// Reading single bytes leaves what follows the line feed in the descriptor for the next reader.
// End of stream or a read error also ends the line, and what came before it is returned.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

os::SpawnRequest sh_script(const std::string& script) {
  os::SpawnRequest req;
  req.program = "sh";
  req.args = {"-c", script};
  return req;
}

}  // namespace vellicor::testing
