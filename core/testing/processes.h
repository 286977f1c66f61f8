#pragma once
// Part of the test kit (see kit.h), for tests that start real processes: what /proc says about a
// process, which processes carry a test's marker, and a few small pieces such tests share.
//
//   proc_state(pid)                 state letter, parent and process group, or nullopt when gone
//   process_gone(pid)               no such process (not even a zombie)
//   process_ended(pid)              gone, or a zombie nobody has collected yet
//   live_group_members(pgrp)        living processes of a process group
//   zombie_children()               zombies this process has not reaped
//   new_marker("agent")             an argument no other test process carries;
//   processes_marked(marker)        the living processes that carry it (job guardians left out)
//   job_guardians(parent, waiting)  the job guardians among a process's children; `waiting`: only
//                                   those with nothing below them (the spare kept for the next job)
//   environment_of(pid)             the environment a process was started with, one NAME=value each
//   read_line(fd)                   one line read byte by byte, without its line feed
//   sh_script("echo hi")            a spawn request that runs the script with sh -c

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "core/os/spawner.h"

namespace vellicor::testing {

struct ProcState {
  char state = '?';
  pid_t ppid = 0;
  pid_t pgrp = 0;
};

// Read without throwing: the process may vanish while we look, which reads as gone.
std::optional<ProcState> proc_state(pid_t pid);
bool process_gone(pid_t pid);
bool process_ended(pid_t pid);

std::vector<pid_t> live_group_members(pid_t pgrp);
int zombie_children();

std::string new_marker(const std::string& what);
// Job guardians carry the command line of the program they started, so they are left out.
std::vector<pid_t> processes_marked(const std::string& marker);

std::vector<pid_t> job_guardians(pid_t parent, bool waiting_only = false);

// From /proc/<pid>/environ; empty when the process is gone.
std::vector<std::string> environment_of(pid_t pid);

// "" at the end of the stream.
std::string read_line(int fd);

os::SpawnRequest sh_script(const std::string& script);

}  // namespace vellicor::testing
