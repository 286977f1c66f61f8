#include "core/os/child_exec.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

#include "core/os/job_protocol.h"

namespace vellicor::os {

namespace {

// What a failing child writes to the report pipe.
struct Report {
  std::int32_t stage;
  std::int32_t code;
};

[[noreturn]] void fail(int report_fd, SpawnStage stage, int code) {
  const Report r{static_cast<std::int32_t>(stage), code};
  [[maybe_unused]] const auto n = ::write(report_fd, &r, sizeof r);
  ::_exit(127);
}

// The forked child. Async-signal-safe calls only.
[[noreturn]] void child_main(const ChildSetup& s, int report_fd) {
  using Stage = SpawnStage;
  if (report_fd < 3) {
    const int moved = ::fcntl(report_fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) fail(report_fd, Stage::setup, errno);
    report_fd = moved;
  }
  if (::setsid() < 0) fail(report_fd, Stage::setup, errno);
  if (s.controlling_tty && ::ioctl(s.fds[0], TIOCSCTTY, 0) < 0) fail(report_fd, Stage::setup, errno);

  // Lift every source above 2 first, so that filling 0..2 never overwrites a source still needed.
  int lifted[3];
  for (int i = 0; i < 3; ++i) {
    lifted[i] = ::fcntl(s.fds[i], F_DUPFD_CLOEXEC, 3);
    if (lifted[i] < 0) fail(report_fd, Stage::setup, errno);
  }
  for (int i = 0; i < 3; ++i) {
    if (::dup2(lifted[i], i) < 0) fail(report_fd, Stage::setup, errno);  // clears close-on-exec
  }

  if (s.die_with_parent) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) < 0) fail(report_fd, Stage::setup, errno);
    // The parent may have ended before the request took effect.
    if (::getppid() != s.parent) ::_exit(127);
  }

  if (s.cwd[0] != '\0' && ::chdir(s.cwd) < 0) fail(report_fd, Stage::working_folder, errno);

  // The kept descriptor at 3 (kept across exec), the report pipe after it, everything above closed.
  // Both go above the targets first, so that placing one never overwrites the other.
  int next = 3;
  if (s.keep_fd >= 0) {
    const int high = ::fcntl(s.keep_fd, F_DUPFD_CLOEXEC, 5);
    if (high < 0 || ::dup3(high, job::kSocketFd, 0) < 0) fail(report_fd, Stage::setup, errno);
    ++next;
  }
  if (report_fd != next) {
    const int high = ::fcntl(report_fd, F_DUPFD_CLOEXEC, 5);
    if (high < 0 || ::dup3(high, next, O_CLOEXEC) < 0) fail(report_fd, Stage::setup, errno);
    report_fd = next;
  }
  if (::close_range(static_cast<unsigned>(next + 1), ~0U, 0) < 0) {
    for (long fd = next + 1; fd < s.max_fd; ++fd) ::close(static_cast<int>(fd));
  }

  // Default dispositions first, then an empty mask: nothing of the parent's runs in the child.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  ::execve(s.path, s.argv, s.envp);
  fail(report_fd, Stage::exec, errno);
}

}  // namespace

std::vector<char*> exec_array(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

ForkedChild fork_exec(const ChildSetup& setup) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) child_main(setup, report[1]);
  const int error = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    errno = error;
    return {};
  }
  return {pid, report[0]};
}

std::optional<ExecFailure> read_exec_report(int report) {
  Report r{};
  std::size_t got = 0;
  while (got < sizeof r) {
    const ssize_t n = ::read(report, reinterpret_cast<char*>(&r) + got, sizeof r - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == 0) return std::nullopt;
  if (got < sizeof r) return ExecFailure{SpawnStage::setup, EIO};
  return ExecFailure{static_cast<SpawnStage>(r.stage), r.code};
}

}  // namespace vellicor::os
