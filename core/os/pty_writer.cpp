/*
 * Moves bytes from any number of callers to one pty through a bounded queue and a single writer
 * thread. `write` queues a job under `m_`, and `run` takes jobs one by one and does the slow
 * writing without the lock. The first error or the closed signal ends `run` for good, and `fail`
 * then answers whatever was still queued.
 */
#include "core/os/pty_writer.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/os/wait_ready.h"

namespace vellicor::os {

namespace {

std::error_code error_of(std::errc e) { return std::make_error_code(e); }

}  // namespace

PtyWriter::PtyWriter(UniqueFd master, std::shared_ptr<StopSignal> closed, std::size_t capacity)
    : master_(std::move(master)), closed_(std::move(closed)), capacity_(capacity) {}

std::expected<void, std::error_code> PtyWriter::write(std::string bytes, Done done) {
  {
    std::lock_guard lock(m_);
    if (closed_->stopped()) return std::unexpected(error_of(std::errc::operation_canceled));
    if (failed_) return std::unexpected(failed_);
    if (!bytes.empty()) {
      // Only the amount already queued is tested, so the limit can be overshot once: with a
      // capacity of 10 and 9 bytes queued, a write of 100 is taken and the next is refused.
      if (queued_bytes_ >= capacity_) return std::unexpected(error_of(std::errc::resource_unavailable_try_again));
      queued_bytes_ += bytes.size();
      queue_.push_back(Job{std::move(bytes), std::move(done)});
      cv_.notify_one();
      return {};
    }
  }
  if (done) done({});  // nothing to write
  return {};
}

void PtyWriter::wake() {
  // Holding the lock keeps the notification from falling between the check in `next` and its
  // sleep, where it would be lost.
  std::lock_guard lock(m_);
  cv_.notify_all();
}

std::optional<PtyWriter::Job> PtyWriter::next() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [&] { return !queue_.empty() || closed_->stopped(); });
  if (closed_->stopped()) return std::nullopt;
  Job job = std::move(queue_.front());
  queue_.pop_front();
  return job;
}

void PtyWriter::fail(std::error_code error, Job current) {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(m_);
    failed_ = error;
    dropped = std::exchange(queue_, {});
    queued_bytes_ = 0;
  }
  // Callbacks run after the lock is released, so one may call `write` again without deadlock. The
  // interrupted write goes first, which keeps the order of the calls.
  dropped.push_front(std::move(current));
  for (Job& job : dropped) {
    if (job.done) job.done(error);
  }
}

void PtyWriter::run() {
  for (;;) {
    auto job = next();
    if (!job) return fail(error_of(std::errc::operation_canceled), Job{});
    std::string_view rest = job->bytes;
    while (!rest.empty()) {
      const ssize_t n = ::write(master_.get(), rest.data(), rest.size());
      if (n > 0) {
        rest.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return fail(last_os_error(), std::move(*job));
      // No room: wait for the child to take some. A pty whose child is gone reports a hang-up
      // here, not room, so this gives up instead of trying again and again.
      switch (wait_ready(master_.get(), Want::writable, closed_.get())) {
        case Ready::yes: break;
        case Ready::stopped: return fail(error_of(std::errc::operation_canceled), std::move(*job));
        default: return fail(error_of(std::errc::io_error), std::move(*job));
      }
    }
    {
      std::lock_guard lock(m_);
      // The job left the queue in `next`, but its bytes count against the capacity until the last
      // one is written.
      queued_bytes_ -= job->bytes.size();
    }
    if (job->done) job->done({});
  }
}

}  // namespace vellicor::os
