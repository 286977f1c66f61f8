// A small program the process-layer tests start as a child, to look at itself from the inside.
//   probe fds        the open descriptors, space-separated
//   probe status     "sid=<1 if session leader> pgrp=<1 if group leader> ctty=<1 if /dev/tty opens>"
//   probe signals    the SigBlk and SigIgn lines of /proc/self/status
//   probe parent <die_with_parent 0|1> <program> [args...]
//                    spawns the program with the spawner, prints its pid, then sleeps until killed
//   probe agent <marker> [exit]
//                    behaves like an agent that leaves processes behind: starts, with plain fork and
//                    exec, (a) a child that moves to a process group of its own, (b) a daemon that
//                    double-forks and calls setsid, (c) a child that ignores SIGTERM and SIGHUP, each
//                    `probe hold <marker> ...`; prints "ready", then sleeps until killed (or exits
//                    with "exit")
//   probe hold <marker> group|stubborn|plain
//                    sleeps until killed, in a group of its own, ignoring SIGTERM and SIGHUP, or as is
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "core/os/spawner.h"

namespace {

int list_fds() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 1;
  const int own = ::dirfd(dir);
  std::string out;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    if (std::atoi(e->d_name) == own) continue;
    if (!out.empty()) out += ' ';
    out += e->d_name;
  }
  ::closedir(dir);
  std::cout << out << "\n";
  return 0;
}

int status() {
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  std::cout << "sid=" << (::getsid(0) == ::getpid()) << " pgrp=" << (::getpgrp() == ::getpid())
            << " ctty=" << (tty >= 0) << "\n";
  if (tty >= 0) ::close(tty);
  return 0;
}

int signals() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("SigBlk:") || line.starts_with("SigIgn:")) std::cout << line << "\n";
  }
  return 0;
}

int parent(int argc, char** argv) {
  if (argc < 4) return 2;
  vellicor::os::SpawnRequest req;
  req.die_with_parent = std::strcmp(argv[2], "1") == 0;
  req.program = argv[3];
  for (int i = 4; i < argc; ++i) req.args.emplace_back(argv[i]);
  auto child = vellicor::os::spawn(req);
  if (!child) {
    std::cout << "error " << child.error().message() << std::endl;
    return 1;
  }
  std::cout << child->pid() << std::endl;
  child->detach();
  for (;;) ::pause();
}

// fork + exec of this program with `args`; the child's pid.
pid_t start_self(const char* self, std::initializer_list<const char*> args) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  std::vector<char*> argv{const_cast<char*>(self)};
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  ::execv(self, argv.data());
  ::_exit(127);
}

// The text of /proc/<pid>/<file>.
std::string proc_text(pid_t pid, const char* file) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether `pid` has set itself up as `hold ... how` does: its own group, or SIGHUP ignored.
bool held(pid_t pid, const std::string& how) {
  if (how == "group") {
    const std::string stat = proc_text(pid, "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return false;
    int ppid = 0, pgrp = 0;
    char state = 0;
    return std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 && pgrp == pid;
  }
  const std::string status = proc_text(pid, "status");
  const auto at = status.find("SigIgn:\t");
  if (at == std::string::npos) return false;
  const unsigned long long ignored = std::strtoull(status.c_str() + at + 8, nullptr, 16);
  return (ignored >> (SIGHUP - 1)) & 1;
}

int agent(int argc, char** argv) {
  if (argc < 3) return 2;
  const char* self = "/proc/self/exe";
  const char* marker = argv[2];
  const pid_t group = start_self(self, {"hold", marker, "group"});
  const pid_t stubborn = start_self(self, {"hold", marker, "stubborn"});
  // The daemon: the middle process calls setsid, forks and exits, so the last one is an orphan in
  // a session of its own.
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::setsid();
    start_self(self, {"hold", marker, "plain"});
    ::_exit(0);
  }
  int status;
  ::waitpid(middle, &status, 0);
  // "ready" only once the two have set themselves up, so that what follows cannot catch them early.
  while (!held(group, "group") || !held(stubborn, "stubborn")) ::usleep(1000);
  std::cout << "ready" << std::endl;
  if (argc > 3 && std::strcmp(argv[3], "exit") == 0) return 0;
  for (;;) ::pause();
}

int hold(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string how = argv[3];
  if (how == "group") ::setpgid(0, 0);
  if (how == "stubborn") {
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
  }
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if (mode == "fds") return list_fds();
  if (mode == "status") return status();
  if (mode == "signals") return signals();
  if (mode == "parent") return parent(argc, argv);
  if (mode == "agent") return agent(argc, argv);
  if (mode == "hold") return hold(argc, argv);
  return 2;
}
