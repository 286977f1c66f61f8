#pragma once
// Keyboard bytes into a terminal. A write to a child that does not read waits for room without
// holding any registry lock, and gives up as soon as the terminal is closed.

#include <expected>
#include <mutex>
#include <string_view>
#include <system_error>

#include "core/os/fd.h"

namespace vellicor {

class PtyWriter {
 public:
  // `master`: this writer's own (non-blocking) descriptor of the pty master. `closed`: its own read
  // end of the terminal's closed-signal pipe, which reports hang-up once the terminal is closed.
  PtyWriter(os::UniqueFd master, os::UniqueFd closed) : master_(std::move(master)), closed_(std::move(closed)) {}

  // Writes every byte, in order with other writes to the same terminal. ECANCELED when the terminal
  // was closed before all bytes went out; otherwise the write's own error.
  std::expected<void, std::error_code> write_all(std::string_view bytes);

 private:
  std::mutex m_;
  os::UniqueFd master_;
  os::UniqueFd closed_;
};

}  // namespace vellicor
