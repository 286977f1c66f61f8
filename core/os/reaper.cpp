/*
 * Collects ended children on one background thread. Callers leave a pidfd in `incoming_` under the
 * lock and wake the thread through an eventfd; it moves new entries to its private `waiting` list
 * and polls them all. Since only that thread touches `waiting`, the list needs no lock.
 */
#include "core/os/reaper.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "core/os/thread_setup.h"

namespace vellicor::os {

namespace {

class Reaper {
 public:
  Reaper() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Started in the constructor's body, when every member is already initialised, including those
    // declared further down.
    std::thread([this] { run(); }).detach();
  }

  void add(UniqueFd pidfd, UniqueFd keep) {
    {
      std::lock_guard lock(m_);
      incoming_.push_back({std::move(pidfd), std::move(keep)});
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_.get(), &one, sizeof one);
  }

 private:
  void run() {
    block_signals_in_this_thread();
    name_this_thread("vellicor-reaper");
    std::vector<Waiting> waiting;
    std::vector<pollfd> fds;
    for (;;) {
      fds.clear();
      fds.push_back({wake_.get(), POLLIN, 0});
      for (const auto& w : waiting) fds.push_back({w.pidfd.get(), POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        // The pause keeps a lasting poll failure from turning this loop into a busy one.
        if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      if (fds[0].revents != 0) {
        std::uint64_t count;
        // Reading resets the counter, without which poll would return at once forever. It comes
        // before the list is emptied, so a later `add` raises the counter again and is not missed.
        [[maybe_unused]] const auto n = ::read(wake_.get(), &count, sizeof count);
        std::lock_guard lock(m_);
        for (auto& fd : incoming_) waiting.push_back(std::move(fd));
        incoming_.clear();
      }
      std::erase_if(waiting, [](const Waiting& w) {
        siginfo_t info{};
        const int rc = ::waitid(P_PIDFD, static_cast<id_t>(w.pidfd.get()), &info, WEXITED | WNOHANG);
        if (rc != 0) return errno != EINTR;  // not our child any more: nothing left to reap
        // `info` starts zeroed and stays without a pid while the child still runs. Erasing an
        // entry closes both its descriptors.
        return info.si_pid != 0;
      });
    }
  }

  struct Waiting {
    UniqueFd pidfd;
    UniqueFd keep;
  };

  UniqueFd wake_;
  std::mutex m_;
  std::vector<Waiting> incoming_;
};

Reaper& reaper() {
  // Never destroyed: its thread runs for the whole life of the process.
  static Reaper* const instance = new Reaper();
  return *instance;
}

}  // namespace

void start_reaper() { reaper(); }

void reap_in_background(UniqueFd pidfd, UniqueFd keep) {
  if (!pidfd) return;
  reaper().add(std::move(pidfd), std::move(keep));
}

}  // namespace vellicor::os
