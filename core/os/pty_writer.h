#pragma once
// Keyboard bytes into a terminal. `write` never waits: it queues the bytes whole and the
// terminal's writer thread ("pty-write-{id}", `run`) hands them to the child in order, in pieces as
// it takes them, waiting (not spinning) while the child takes nothing. Each write may name what to
// call once its bytes are all written, or with the error that met them. The writer gives up,
// dropping what is queued, when the terminal is closed or its child is gone (the pty hung up); from
// then on, and while the queue is full, `write` reports an error.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/base/unique_fd.h"
#include "core/os/stop_signal.h"

namespace vellicor::os {

class PtyWriter {
 public:
  // `master`: this writer's own (non-blocking) descriptor of the pty master. `closed`: the
  // terminal's closed signal. `capacity`: the most bytes queued at once.
  PtyWriter(UniqueFd master, std::shared_ptr<StopSignal> closed, std::size_t capacity);

  // Called once, from the writer thread: with no error once every byte of a write was handed to the
  // child, else with the error that met them (ECANCELED: the terminal was closed).
  using Done = std::function<void(std::error_code)>;

  // Queues every byte, behind earlier writes; `done` (when given) follows later. A write is taken
  // whole whatever its size while the queue holds less than `capacity` bytes. Errors, with `done`
  // not called: ECANCELED once the terminal is closed; EIO once its child is gone (or another write
  // error of the pty); EAGAIN while the queue is full.
  std::expected<void, std::error_code> write(std::string bytes, Done done = {});

  // The writer thread's body: writes queued bytes until the terminal is closed or fails.
  void run();
  // Wakes `run` after the closed signal was set.
  void wake();

 private:
  struct Job {
    std::string bytes;
    Done done;
  };
  // Takes the next queued write, waiting for one; nullopt once the terminal is closed.
  std::optional<Job> next();
  // Drops the queue; every write not yet written (`current` among them) learns `error`.
  void fail(std::error_code error, Job current);

  UniqueFd master_;
  std::shared_ptr<StopSignal> closed_;
  const std::size_t capacity_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Job> queue_;         // guarded by m_
  std::size_t queued_bytes_ = 0;  // guarded by m_; includes the text being written
  std::error_code failed_;        // guarded by m_
};

}  // namespace vellicor::os
