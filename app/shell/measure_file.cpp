/*
 * Writes the start-up time as a small JSON file when VELLICOR_MEASURE_FILE names one.
 * `record_start_up_measure` ignores the result of the write, so a failure does not reach its
 * caller.
 */
#include "app/shell/measure_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/base/text.h"

namespace vellicor::shell {

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point started, std::chrono::steady_clock::time_point now) {
  // Keeps a negative difference from turning into a huge unsigned number.
  if (now <= started) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count());
}

std::string measure_text(std::uint64_t ms) { return "{\"ui_ready_ms\": " + std::to_string(ms) + "}\n"; }

bool write_measure_file(const std::filesystem::path& path, std::uint64_t ms) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string text = measure_text(ms);
  std::size_t done = 0;
  bool ok = true;
  // `write` may take only part of the text, so each round continues at `done`; an interrupted call
  // is retried from the same place.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only on close.
  if (::close(fd) != 0) ok = false;
  return ok;
}

void record_start_up_measure(std::uint64_t ms) {
  const char* path = std::getenv("VELLICOR_MEASURE_FILE");
  if (path == nullptr || !is_valid_utf8(path)) return;
  write_measure_file(path, ms);
}

}  // namespace vellicor::shell
