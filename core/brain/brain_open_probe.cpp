// For the brain's tests: opens a new brain as the app does at start, and is killed (SIGKILL, as a
// crash or a power cut stops it) at the moment SQLite removes the rollback journal for the n-th time,
// which is the end of the commit that journal belongs to. What is on disk then is what such a stop
// leaves.
// Usage: brain_open_probe <database> <n>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <sqlite3.h>

#include "core/brain/brain.h"

namespace {

sqlite3_vfs* base = nullptr;
int removals_left = 0;

int delete_file(sqlite3_vfs*, const char* name, int sync_dir) {
  if (std::string_view(name).ends_with("-journal") && --removals_left == 0) kill(getpid(), SIGKILL);
  return base->xDelete(base, name, sync_dir);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: brain_open_probe <database> <n>\n");
    return 2;
  }
  removals_left = std::atoi(argv[2]);
  // The default file system with this one difference, made the default.
  base = sqlite3_vfs_find(nullptr);
  static sqlite3_vfs killing = *base;
  killing.zName = "killing";
  killing.pNext = nullptr;
  killing.xDelete = delete_file;
  if (sqlite3_vfs_register(&killing, 1) != SQLITE_OK) return 2;
  auto brain = vellicor::brain::Brain::open(argv[1]);
  if (!brain) {
    std::fprintf(stderr, "%s\n", brain.error().message().c_str());
    return 1;
  }
  return 0;
}
