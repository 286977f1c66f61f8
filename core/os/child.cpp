#include "core/os/child.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <expected>
#include <mutex>

#include "core/os/job_protocol.h"
#include "core/os/pidfd.h"
#include "core/os/reaper.h"
#include "core/os/wait_ready.h"

namespace vellicor::os {

int exit_code_from_wait_status(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

namespace {

int exit_code_from_siginfo(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return info.si_status;
  return 128 + info.si_status;  // CLD_KILLED, CLD_DUMPED
}

// The exit code when the child has ended, nullopt while it runs, an error when it cannot be waited
// for. Never reaps.
std::expected<std::optional<int>, int> peek_exit(int pidfd) {
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG | WNOWAIT) == 0) break;
    if (errno != EINTR) return std::unexpected(errno);
  }
  if (info.si_pid == 0) return std::nullopt;
  return exit_code_from_siginfo(info);
}

// The job's report of its first process's end: the exit code, nullopt while it runs, an error when
// the guardian ended without one.
std::expected<std::optional<int>, int> peek_job_exit(int job) {
  job::Message m{};
  for (;;) {
    const ssize_t n = ::recv(job, &m, sizeof m, MSG_DONTWAIT);
    if (n == sizeof m && m.kind == job::Message::exited) return exit_code_from_wait_status(m.value);
    if (n > 0) continue;  // nothing else is sent after the start; skip anything unexpected
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
    return std::unexpected(n == 0 ? ECHILD : errno);
  }
}

}  // namespace

struct ChildProcess::State {
  pid_t pid = -1;
  UniqueFd pidfd;        // the child's, or in a job the guardian's
  UniqueFd job;          // in a job: our end of the guardian's socket
  UniqueFd first_pidfd;  // in a job: the child's own pidfd, from the guardian
  bool in_job = false;
  std::mutex m;
  std::optional<int> exit_code;  // seen, not yet reaped
  bool reaped = false;
};

ChildProcess::ChildProcess() = default;

ChildProcess::ChildProcess(pid_t pid, UniqueFd pidfd) : state_(std::make_unique<State>()) {
  state_->pid = pid;
  state_->pidfd = std::move(pidfd);
}

ChildProcess ChildProcess::in_job(pid_t pid, UniqueFd pidfd, UniqueFd guardian_pidfd, UniqueFd job) {
  ChildProcess child(pid, std::move(guardian_pidfd));
  child.state_->first_pidfd = std::move(pidfd);
  child.state_->job = std::move(job);
  child.state_->in_job = true;
  return child;
}

ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    finish();
    state_ = std::move(o.state_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { finish(); }

pid_t ChildProcess::pid() const { return state_ ? state_->pid : -1; }

bool ChildProcess::has_job() const { return state_ && state_->in_job; }

int ChildProcess::exit_fd() const {
  if (!state_) return -1;
  std::lock_guard lock(state_->m);
  if (state_->reaped) return -1;
  return state_->in_job ? state_->job.get() : state_->pidfd.get();
}

ChildProcess::Seen ChildProcess::look() {
  std::lock_guard lock(state_->m);
  return look_locked();
}

ChildProcess::Seen ChildProcess::look_locked() {
  if (state_->exit_code) return Seen::ended;
  if (state_->reaped) return Seen::broken;
  auto peek = state_->in_job ? peek_job_exit(state_->job.get()) : peek_exit(state_->pidfd.get());
  if (!peek) return Seen::broken;
  if (!*peek) return Seen::running;
  state_->exit_code = **peek;
  return Seen::ended;
}

std::optional<int> ChildProcess::exit_code() const {
  std::lock_guard lock(state_->m);
  return state_->exit_code;
}

std::optional<int> ChildProcess::try_wait() {
  if (!state_) return std::nullopt;
  look();
  return exit_code();
}

std::optional<int> ChildProcess::wait() { return wait_until(-1); }

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit) {
  return wait_until(limit.count() < 0 ? 0 : limit.count());
}

std::optional<int> ChildProcess::wait_until(std::int64_t limit_ms) {
  if (!state_) return std::nullopt;
  const Deadline deadline = limit_ms < 0 ? Deadline() : deadline_in(std::chrono::milliseconds(limit_ms));
  for (;;) {
    switch (look()) {
      case Seen::ended: return exit_code();
      case Seen::broken: return std::nullopt;
      case Seen::running: break;
    }
    if (wait_ready(exit_fd(), Want::readable, nullptr, deadline) == Ready::timed_out) return std::nullopt;
  }
}

void ChildProcess::kill() {
  if (!state_) return;
  std::lock_guard lock(state_->m);
  if (state_->reaped) return;
  if (state_->in_job) {
    // The end of our stream tells the guardian to end the job. The child also gets SIGKILL from
    // here at once, so that it ends by that and not by whatever our closing of its terminal or pipes
    // would do to it; the guardian sees the stream's end first and so reports the child's end only
    // once the whole job is gone.
    ::shutdown(state_->job.get(), SHUT_WR);
    if (state_->first_pidfd) pidfd_send_signal(state_->first_pidfd.get(), SIGKILL);
    return;
  }
  // The child leads its own group and is not reaped yet, so the group id is still its own.
  ::kill(-state_->pid, SIGKILL);
  pidfd_send_signal(state_->pidfd.get(), SIGKILL);
}

std::optional<int> ChildProcess::reap() {
  if (!state_) return std::nullopt;
  if (state_->reaped) return state_->exit_code;
  if (state_->in_job) {
    const auto code = wait();
    std::lock_guard lock(state_->m);
    // Releasing the job ends what the child left in it; the guardian exits once that is done.
    state_->job.reset();
    state_->first_pidfd.reset();
    siginfo_t info{};
    if (::waitid(P_PIDFD, static_cast<id_t>(state_->pidfd.get()), &info, WEXITED | WNOHANG) != 0 || info.si_pid == 0) {
      reap_in_background(std::move(state_->pidfd));
    }
    state_->pidfd.reset();
    state_->reaped = true;
    return code;
  }
  siginfo_t info{};
  int rc;
  for (;;) {
    rc = ::waitid(P_PIDFD, static_cast<id_t>(state_->pidfd.get()), &info, WEXITED);
    if (rc == 0 || errno != EINTR) {
      // A pidfd that someone made non-blocking answers EAGAIN while the child runs.
      if (rc != 0 && errno == EAGAIN) {
        wait_ready(state_->pidfd.get(), Want::readable);
        continue;
      }
      break;
    }
  }
  std::lock_guard lock(state_->m);
  if (rc == 0) state_->exit_code = exit_code_from_siginfo(info);
  state_->reaped = true;
  state_->pidfd.reset();
  return state_->exit_code;
}

void ChildProcess::reap_later() {
  std::lock_guard lock(state_->m);
  // A detached job stays open until its guardian ends; a killed one is over once the socket closes.
  reap_in_background(std::move(state_->pidfd), std::move(state_->job));
  state_->first_pidfd.reset();
  state_->reaped = true;
}

std::optional<int> ChildProcess::kill_and_reap(std::chrono::milliseconds limit) {
  if (!state_ || state_->reaped) return state_ ? state_->exit_code : std::nullopt;
  kill();
  if (auto code = wait_for(limit)) {
    reap();
    return code;
  }
  reap_later();
  return std::nullopt;
}

bool ChildProcess::terminate() {
  if (!state_) return false;
  std::lock_guard lock(state_->m);
  if (state_->reaped) return false;
  if (state_->in_job) {
    // Only the first process: it is told by pidfd, which cannot reach a stranger. What it started
    // ends with the job once it has ended.
    return state_->first_pidfd && pidfd_send_signal(state_->first_pidfd.get(), SIGTERM) == 0;
  }
  ::kill(-state_->pid, SIGTERM);
  return pidfd_send_signal(state_->pidfd.get(), SIGTERM) == 0;
}

std::optional<int> ChildProcess::end_and_reap(std::chrono::milliseconds grace, std::chrono::milliseconds limit) {
  if (!state_ || state_->reaped) return state_ ? state_->exit_code : std::nullopt;
  if (terminate()) {
    if (auto code = wait_for(grace)) {
      reap();
      return code;
    }
  }
  return kill_and_reap(limit);
}

void ChildProcess::detach() {
  if (!state_ || state_->reaped) return;
  if (!state_->in_job && try_wait()) {
    reap();
    return;
  }
  reap_later();
}

void ChildProcess::finish() {
  if (!state_ || state_->reaped) return;
  kill_and_reap(std::chrono::milliseconds(0));
}

}  // namespace vellicor::os
