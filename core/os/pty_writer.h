#pragma once
// Keyboard bytes into a terminal. `write` never waits: it queues the bytes (all or none) and the
// terminal's writer thread ("pty-write-{id}", `run`) hands them to the child in order as it takes
// them. The writer gives up, dropping what is queued, when the terminal is closed or its child is
// gone (the pty hung up); from then on, and while the queue is full, `write` reports an error.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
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

  // Queues every byte, behind earlier writes. Errors: ECANCELED once the terminal is closed; EIO
  // once its child is gone (or another write error of the pty); EAGAIN when the bytes do not fit
  // into the queue now.
  std::expected<void, std::error_code> write(std::string_view bytes);

  // The writer thread's body: writes queued bytes until the terminal is closed or fails.
  void run();
  // Wakes `run` after the closed signal was set.
  void wake();

 private:
  // Takes the next queued text, waiting for one; nullopt once the terminal is closed.
  std::optional<std::string> next();
  void fail(std::error_code error);

  UniqueFd master_;
  std::shared_ptr<StopSignal> closed_;
  const std::size_t capacity_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;  // guarded by m_
  std::size_t queued_bytes_ = 0;   // guarded by m_; includes the text being written
  std::error_code failed_;         // guarded by m_
};

}  // namespace vellicor::os
