/*
 * Measures start-up time in whole milliseconds and writes it as a line of JSON to a file named by
 * the environment.
 */
#include "app/shell/commands/measure_file.h"

#include <fcntl.h>

#include <cstdlib>

#include "core/base/text.h"
#include "core/base/unique_fd.h"

namespace vellicor::shell {

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point started, std::chrono::steady_clock::time_point now) {
  // A negative count would turn into a huge number when cast to unsigned.
  if (now <= started) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count());
}

std::string measure_text(std::uint64_t ms) { return "{\"ui_ready_ms\": " + std::to_string(ms) + "}\n"; }

bool write_measure_file(const std::filesystem::path& path, std::uint64_t ms) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) return false;
  const bool written = write_all(fd.get(), measure_text(ms)).has_value();
  // close() comes first so that it runs even after a failed write; its own failure also counts.
  return fd.close().has_value() && written;
}

void record_start_up_measure(std::uint64_t ms) {
  const char* path = std::getenv("VELLICOR_MEASURE_FILE");
  if (path == nullptr || !is_valid_utf8(path)) return;
  write_measure_file(path, ms);
}

}  // namespace vellicor::shell
