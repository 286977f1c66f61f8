#pragma once
// The threads of every terminal: "pty-read-{id}" copies output into the scrollback and hands it to
// the callback; "pty-wait-{id}" waits for the child and reports its exit; "pty-write-{id}" hands
// queued keyboard bytes to the child (see core/os/pty_writer.h).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/os/child.h"
#include "core/os/fd.h"
#include "core/os/pty_writer.h"
#include "core/os/stop_signal.h"
#include "core/terminal/scrollback.h"
#include "core/terminal/thread_tally.h"
#include "core/terminal/types.h"

namespace vellicor::terminal {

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
  ThreadTally::Ticket ticket;  // first, so that it is let go of last
  std::string id;
  std::uint64_t instance = 0;
  os::UniqueFd master;  // the thread's own duplicate of the pty master
  std::shared_ptr<os::StopSignal> closed;
  std::shared_ptr<Scrollback> scrollback;
  std::shared_ptr<const TerminalCallback> callback;
  std::shared_ptr<ReadDone> done;
};

struct WaitThreadArgs {
  ThreadTally::Ticket ticket;  // first, so that it is let go of last
  std::string id;
  std::uint64_t instance = 0;
  std::uint64_t owner = 0;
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
void run_write_thread(std::string id, std::shared_ptr<os::PtyWriter> writer);

}  // namespace vellicor::terminal
