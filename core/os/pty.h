#pragma once
// A pseudo-terminal pair: the master side stays here, the slave side becomes a child's controlling
// terminal and standard descriptors.

#include <cstdint>
#include <expected>
#include <system_error>

#include "core/os/fd.h"

namespace vellicor::os {

struct PtyPair {
  UniqueFd master;  // close-on-exec
  UniqueFd slave;   // close-on-exec; hand it to the spawner, then close it
};

// Opens a pair with the given window size and UTF-8 input processing on (IUTF8).
std::expected<PtyPair, std::error_code> open_pty(std::uint16_t cols, std::uint16_t rows);

// Sets the window size (the child gets SIGWINCH).
std::expected<void, std::error_code> set_pty_size(int master_fd, std::uint16_t cols, std::uint16_t rows);

}  // namespace vellicor::os
