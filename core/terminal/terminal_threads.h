#pragma once
// The two threads of every terminal: "pty-read-{id}" copies output into the scrollback and hands it
// to the callback; "pty-wait-{id}" waits for the child and reports its exit.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/os/child.h"
#include "core/os/fd.h"
#include "core/terminal/scrollback.h"
#include "core/terminal/types.h"

namespace vellicor {

// Set by the read thread when it ends; the wait thread waits on it for a short while, so that
// output already produced reaches the callback before the exit.
class ReadDone {
 public:
  void mark();
  void wait_for(std::chrono::milliseconds limit);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
};

struct ReadThreadArgs {
  std::string id;
  std::uint64_t instance = 0;
  os::UniqueFd master;  // the thread's own duplicate of the pty master
  os::UniqueFd closed;  // the thread's own read end of the closed-signal pipe
  std::shared_ptr<Scrollback> scrollback;
  std::shared_ptr<const TerminalCallback> callback;
  std::shared_ptr<ReadDone> done;
};

struct WaitThreadArgs {
  std::string id;
  std::uint64_t instance = 0;
  std::shared_ptr<os::ChildProcess> child;
  std::chrono::steady_clock::time_point start;
  std::chrono::milliseconds grace{400};
  std::shared_ptr<const TerminalCallback> callback;
  std::shared_ptr<ReadDone> done;
};

constexpr std::size_t kReadChunk = 32768;

// Thread bodies; they own their arguments.
void run_read_thread(ReadThreadArgs args);
void run_wait_thread(WaitThreadArgs args);

// Names the calling thread, cut to the 15 bytes the kernel keeps (at a character boundary).
// A failure to name it is ignored.
void name_this_thread(std::string_view name);

}  // namespace vellicor
