/*
 * Turns a path into a folder claimed by an advisory lock, or into a StartFailure whose reason
 * names the folder. The steps build on one another: the folder has to exist before its permissions
 * can be tested, and the lock file is opened inside it before the lock is tried. On success the
 * locked descriptor goes to the caller, who must keep it open, because closing it gives the claim
 * up.
 */
#include "app/shell/setup/data_folder_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "core/base/json.h"
#include "core/base/text.h"
#include "core/supervisor/data_layout.h"

namespace vellicor::shell {

namespace fs = std::filesystem;

namespace {

constexpr auto kLockPoll = std::chrono::milliseconds(50);

std::string errno_text(int error) { return std::strerror(error); }

}  // namespace

std::string describe_data_dir(const fs::path& dir, bool named_by_variable) {
  std::string out = "the data folder " + Json(lossy_utf8(dir.native())).dump();
  if (named_by_variable) out += " that VELLICOR_DATA_DIR names";
  return out;
}

std::expected<UniqueFd, StartFailure> claim_data_dir(const fs::path& dir, bool named_by_variable,
                                                     std::chrono::milliseconds wait) {
  const std::string folder = describe_data_dir(dir, named_by_variable);
  const auto failed = [](std::string reason) { return std::unexpected(StartFailure{std::move(reason), {}}); };
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  if (fs::exists(status) && !fs::is_directory(status)) return failed(folder + " is not a folder");
  if (!fs::exists(status)) {
    // ec still holds the outcome of the status call; create_directories overwrites it and clears
    // it on success.
    fs::create_directories(dir, ec);
    if (ec) return failed(folder + " could not be made: " + ec.message());
  }
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return failed(folder + " is not writable: " + errno_text(errno));

  const fs::path lock_path = supervisor::DataLayout(dir).instance_lock_file();
  // O_CLOEXEC keeps the descriptor out of programs started by exec, where an inherited copy would
  // hold the lock on after this process ends. O_NOFOLLOW makes a symbolic link at this path an
  // error.
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return failed(folder + " could not be used: " + errno_text(errno));
  const auto give_up = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return lock;
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) return failed(folder + " could not be locked: " + errno_text(error));
    // Tested after an attempt, so a `wait` of 0 still tries once. With 120 ms the tries come at
    // about 0, 50, 100 and 150 ms.
    if (std::chrono::steady_clock::now() >= give_up) {
      return std::unexpected(StartFailure{folder + " is in use by another running Brenmoor; close that one first",
                                          already_running_advice(dir)});
    }
    std::this_thread::sleep_for(kLockPoll);
  }
}

}  // namespace vellicor::shell
