// The worktree removal's keep check (`git::reason_to_keep`) on one worktree folder: the median and
// longest time of a few rounds, the answer, and how far the free room of the folder's file system
// sank below where it stood while a check ran (what the check wrote there, give or take what
// other programs wrote meanwhile). bench/worktree_keep.sh makes the folders it is meant for.
// Usage: worktree_keep_bench <worktree folder> [rounds]

#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/git/worktree_keep.h"

namespace {

using Clock = std::chrono::steady_clock;

long long free_bytes(const std::filesystem::path& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return 0;
  return static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: worktree_keep_bench <worktree folder> [rounds]\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::vector<double> times;
  long long deepest = 0;
  std::string answer;
  for (int round = 0; round < rounds; ++round) {
    const long long before = free_bytes(folder);
    std::atomic<bool> done{false};
    std::atomic<long long> lowest{before};
    std::thread watch([&] {
      while (!done.load()) {
        const long long now = free_bytes(folder);
        if (now < lowest.load()) lowest.store(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    const auto start = Clock::now();
    const auto reason = vellicor::git::reason_to_keep(folder);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    done.store(true);
    watch.join();
    deepest = std::max(deepest, before - lowest.load());
    answer = reason.value_or("(nothing to keep: it would be removed)");
  }
  std::sort(times.begin(), times.end());
  std::printf("%s\n  rounds=%d  median=%.0f ms  longest=%.0f ms  room taken while checking=%.1f MiB\n  answer: %s\n",
              folder.c_str(), rounds, times[times.size() / 2], times.back(),
              static_cast<double>(deepest) / (1024.0 * 1024.0), answer.c_str());
  return 0;
}
