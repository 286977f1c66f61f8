#pragma once
// Pipes, /dev/null and descriptor flags. Every descriptor this program opens is close-on-exec;
// children get only the descriptors that are handed to them on purpose (see spawner.h).

#include <expected>
#include <system_error>

#include "core/base/unique_fd.h"

namespace vellicor::os {

using vellicor::last_os_error;
using vellicor::UniqueFd;
using vellicor::write_all;

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// A pipe whose both ends are close-on-exec (and blocking).
std::expected<Pipe, std::error_code> make_pipe();

// /dev/null opened for reading and writing, close-on-exec.
std::expected<UniqueFd, std::error_code> open_dev_null();

// Sets or clears O_NONBLOCK on one descriptor.
std::expected<void, std::error_code> set_nonblocking(int fd, bool on = true);

// A close-on-exec duplicate.
std::expected<UniqueFd, std::error_code> duplicate(int fd);

}  // namespace vellicor::os
