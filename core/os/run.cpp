/*
 * Runs a child with both outputs on pipes and waits for output, exit, cancellation and the
 * deadline in a single poll loop. `run_captured` is `run_streamed` with a reader that stores
 * everything. Once the child has started, each way out of the loop reaps it, whether it ended,
 * failed, ran out of time, was cancelled or had its output cut short.
 */
#include "core/os/run.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace vellicor::os {

namespace {

constexpr auto kReapLimit = std::chrono::seconds(5);

enum class Drained { open, ended, enough };

// Hands what `fd` has now to `read`: `ended` once it reached the end (or failed), `enough` when
// `read` wants no more.
Drained drain(int fd, const OutputReader& read) {
  // The view given to `read` points into this buffer and is overwritten by the next round, so a
  // reader must copy what it wants to keep.
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      if (!read(std::string_view(buf, static_cast<std::size_t>(n)))) return Drained::enough;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Drained::open;
    return Drained::ended;
  }
}

}  // namespace

std::string RunFailure::message() const {
  switch (kind) {
    case Kind::start: return start_error.message();
    case Kind::timed_out: return "deadline has elapsed";
    case Kind::cancelled: return "cancelled";
    case Kind::io: return code.message();
  }
  return {};
}

std::expected<CapturedRun, RunFailure> run_captured(SpawnRequest request, std::chrono::milliseconds limit,
                                                    const StopSignal* cancel, std::chrono::milliseconds grace) {
  std::string out;
  auto run = run_streamed(
      std::move(request), limit,
      [&out](std::string_view chunk) {
        out.append(chunk);
        return true;
      },
      cancel, grace);
  // Output gathered before a failure is dropped, since `RunFailure` has no place for it.
  if (run) run->out = std::move(out);
  return run;
}

std::expected<CapturedRun, RunFailure> run_streamed(SpawnRequest request, std::chrono::milliseconds limit,
                                                    const OutputReader& read, const StopSignal* cancel,
                                                    std::chrono::milliseconds grace) {
  using Kind = RunFailure::Kind;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto out_pipe = make_pipe();
  if (!out_pipe) return std::unexpected(RunFailure{Kind::start, {SpawnError::Stage::setup, out_pipe.error()}});
  auto err_pipe = make_pipe();
  if (!err_pipe) return std::unexpected(RunFailure{Kind::start, {SpawnError::Stage::setup, err_pipe.error()}});
  request.stdout_fd = out_pipe->write.get();
  request.stderr_fd = err_pipe->write.get();
  request.pty_slave_fd = -1;
  auto child = spawn(request);
  // Our copies of the write ends must go, or the pipes would never report their end even after the
  // child has closed its own.
  out_pipe->write.reset();
  err_pipe->write.reset();
  if (!child) return std::unexpected(RunFailure{Kind::start, child.error()});

  UniqueFd out = std::move(out_pipe->read);
  UniqueFd err = std::move(err_pipe->read);
  // `drain` reads until nothing is left, so on a blocking descriptor its last read would hang
  // while the child is silent.
  for (int fd : {out.get(), err.get()}) {
    if (auto ok = set_nonblocking(fd); !ok) {
      child->kill_and_reap(kReapLimit);
      return std::unexpected(RunFailure{Kind::io, {}, ok.error()});
    }
  }

  CapturedRun run;
  bool ended = false;
  std::vector<pollfd> fds;
  // The child's exit alone does not end the run: a background process that inherited a pipe keeps
  // it open, and the loop goes on until that closes or the deadline passes.
  while (out || err || !ended) {
    // Rounded up so that a remainder such as 0.4 ms becomes a wait of 1 ms; rounded down it would
    // be 0 and count as a timeout too early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      child->end_and_reap(grace, kReapLimit);
      return std::unexpected(RunFailure{Kind::timed_out});
    }
    fds.clear();
    if (out) fds.push_back({out.get(), POLLIN, 0});
    if (err) fds.push_back({err.get(), POLLIN, 0});
    // Left out once the end is known, because a descriptor that stays readable would make every
    // poll return at once.
    if (!ended) fds.push_back({child->exit_fd(), POLLIN, 0});
    if (cancel && cancel->fd() >= 0) fds.push_back({cancel->fd(), POLLIN, 0});
    // Poll takes an int, so a long limit is waited for in slices of at most 1073741824 ms, about
    // 12 days; the loop then works out the rest anew.
    const int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
    if (n < 0) {
      if (errno == EINTR) continue;
      const auto code = last_os_error();
      child->kill_and_reap(kReapLimit);
      return std::unexpected(RunFailure{Kind::io, {}, code});
    }
    for (const auto& p : fds) {
      if (p.revents == 0) continue;
      if (cancel && p.fd == cancel->fd()) {
        child->kill_and_reap(kReapLimit);
        return std::unexpected(RunFailure{Kind::cancelled});
      }
      if (p.fd == out.get()) {
        const Drained drained = drain(out.get(), read);
        if (drained == Drained::enough) {
          run.exit_code = child->kill_and_reap(kReapLimit).value_or(-1);
          run.cut_short = true;
          return run;
        }
        if (drained == Drained::ended) out.reset();
      } else if (p.fd == err.get()) {
        const Drained drained = drain(err.get(), [&run](std::string_view chunk) {
          run.err.append(chunk);
          return true;
        });
        if (drained == Drained::ended) err.reset();
      } else if (!ended) {
        // A report that hung up without an exit code (a job whose guardian died) will never come:
        // the run is over all the same, with its end unknown.
        ended = child->try_wait().has_value() || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
      }
    }
  }
  // Both pipes are closed and the child has ended by now; -1 stands for an end that was never
  // reported.
  run.exit_code = child->reap().value_or(-1);
  return run;
}

}  // namespace vellicor::os
