#pragma once
// Helpers for tests that start real processes: where is a process, who is still in a group. Link
// `vellicor_testing` (the test kit) with them.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/os/job_protocol.h"
#include "core/os/spawner.h"
#include "core/testing/kit.h"

namespace vellicor::os::testing {

struct ProcState {
  char state = '?';
  pid_t ppid = 0;
  pid_t pgrp = 0;
};

// The state letter, parent and group of `pid`, or nullopt when there is no such process.
inline std::optional<ProcState> proc_state(pid_t pid) {
  // Plain reads: the process may vanish while we look, which must read as "gone", not throw.
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[1024];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  const std::string text(buf, static_cast<std::size_t>(n));
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  ProcState s;
  rest >> s.state >> s.ppid >> s.pgrp;
  if (!rest) return std::nullopt;
  return s;
}

// Every process id in /proc now.
inline std::vector<pid_t> all_pids() {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const auto name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

// Living (not zombie) processes whose process group is `pgrp`.
inline std::vector<pid_t> live_group_members(pid_t pgrp) {
  std::vector<pid_t> out;
  for (pid_t pid : all_pids()) {
    auto s = proc_state(pid);
    if (s && s->pgrp == pgrp && s->state != 'Z' && s->state != 'X') out.push_back(pid);
  }
  return out;
}

// Zombie children of this process.
inline int zombie_children() {
  int n = 0;
  for (pid_t pid : all_pids()) {
    auto s = proc_state(pid);
    if (s && s->ppid == ::getpid() && s->state == 'Z') ++n;
  }
  return n;
}

using ::vellicor::testing::eventually;

inline bool process_gone(pid_t pid) { return !proc_state(pid).has_value(); }

// Living (not zombie) processes whose command line holds `marker` as one of its arguments. Job
// guardians, which carry the command line of the program they started, are left out.
inline std::vector<pid_t> processes_marked(const std::string& marker) {
  std::vector<pid_t> out;
  for (pid_t pid : all_pids()) {
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) continue;
    const std::string args(buf, static_cast<std::size_t>(n));
    bool found = false;
    for (std::size_t at = 0; at < args.size() && !found;) {
      const std::size_t end = std::min(args.find('\0', at), args.size());
      found = args.compare(at, end - at, marker) == 0;
      at = end + 1;
    }
    if (!found || args.starts_with(std::string(job::kGuardianName) + '\0')) continue;
    auto s = proc_state(pid);
    if (s && s->state != 'Z' && s->state != 'X') out.push_back(pid);
  }
  return out;
}

// One line read byte by byte from `fd`, without its line feed ("" at the end of the stream).
inline std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// A marker no other test process carries.
inline std::string new_marker(const std::string& what) {
  static int counter = 0;
  return "vellicor-mark-" + what + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// A request that runs `script` with sh -c.
inline SpawnRequest sh_script(const std::string& script) {
  SpawnRequest req;
  req.program = "sh";
  req.args = {"-c", script};
  return req;
}

}  // namespace vellicor::os::testing
