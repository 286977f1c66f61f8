#include "core/os/program_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "core/base/unique_fd.h"
#include "core/os/job_protocol.h"

namespace vellicor::os {

namespace {

// glibc's search path when PATH is unset.
constexpr std::string_view kDefaultPath = "/bin:/usr/bin";

}  // namespace

std::expected<std::string, std::error_code> resolve_program(const std::string& program, const Environment& env) {
  if (program.empty()) return std::unexpected(errno_code(ENOENT));
  if (program.find('/') != std::string::npos) return program;
  const std::string_view path_list = env.get("PATH").value_or(kDefaultPath);
  std::string here;  // this process's folder, for empty and relative entries
  bool denied = false;
  std::size_t start = 0;
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(':', start);
    if (end == std::string_view::npos) end = path_list.size();
    const std::string_view dir = path_list.substr(start, end - start);
    start = end + 1;
    std::string candidate;
    if (dir.empty() || dir.front() != '/') {
      // Taken against our own folder now, so the result stays right in a child that starts elsewhere.
      if (here.empty()) {
        std::error_code ec;
        here = std::filesystem::current_path(ec).string();
        if (ec || here.empty()) continue;
      }
      candidate = here;
      if (!dir.empty()) candidate.append("/").append(dir);
    } else {
      candidate = dir;
    }
    if (candidate.back() != '/') candidate += '/';
    candidate += program;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    denied = true;
  }
  return std::unexpected(errno_code(denied ? EACCES : ENOENT));
}

const std::string& job_guardian_path() {
  // Never destroyed: detached blocking threads may still start children while the program exits.
  static const std::string* const path = new std::string([] {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
      const auto beside = self.parent_path() / job::kGuardianName;
      if (::access(beside.c_str(), X_OK) == 0) return beside.string();
    }
#ifdef VELLICOR_JOB_GUARDIAN
    if (::access(VELLICOR_JOB_GUARDIAN, X_OK) == 0) return std::string(VELLICOR_JOB_GUARDIAN);
#endif
    return std::string();
  }());
  return *path;
}

}  // namespace vellicor::os
