// A small program the process-layer tests start as a child, to look at itself from the inside.
//   probe fds        the open descriptors, space-separated
//   probe status     "sid=<1 if session leader> pgrp=<1 if group leader> ctty=<1 if /dev/tty opens>"
//   probe signals    the SigBlk and SigIgn lines of /proc/self/status
//   probe parent <die_with_parent 0|1> <program> [args...]
//                    spawns the program with the spawner, prints its pid, then sleeps until killed
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if (mode == "fds") return list_fds();
  if (mode == "status") return status();
  if (mode == "signals") return signals();
  if (mode == "parent") return parent(argc, argv);
  return 2;
}
