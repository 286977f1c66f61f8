#include "core/os/pty_writer.h"

#include <unistd.h>

#include <cerrno>

#include "core/os/wait_ready.h"

namespace vellicor::os {

namespace {

std::error_code error_of(std::errc e) { return std::make_error_code(e); }

}  // namespace

PtyWriter::PtyWriter(UniqueFd master, std::shared_ptr<StopSignal> closed, std::size_t capacity)
    : master_(std::move(master)), closed_(std::move(closed)), capacity_(capacity) {}

std::expected<void, std::error_code> PtyWriter::write(std::string_view bytes) {
  std::lock_guard lock(m_);
  if (closed_->stopped()) return std::unexpected(error_of(std::errc::operation_canceled));
  if (failed_) return std::unexpected(failed_);
  if (bytes.empty()) return {};
  if (bytes.size() > capacity_ - queued_bytes_) {
    return std::unexpected(error_of(std::errc::resource_unavailable_try_again));
  }
  queue_.emplace_back(bytes);
  queued_bytes_ += bytes.size();
  cv_.notify_one();
  return {};
}

void PtyWriter::wake() {
  std::lock_guard lock(m_);
  cv_.notify_all();
}

std::optional<std::string> PtyWriter::next() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [&] { return !queue_.empty() || closed_->stopped(); });
  if (closed_->stopped()) return std::nullopt;
  std::string text = std::move(queue_.front());
  queue_.pop_front();
  return text;
}

void PtyWriter::fail(std::error_code error) {
  std::lock_guard lock(m_);
  failed_ = error;
  queue_.clear();
  queued_bytes_ = 0;
}

void PtyWriter::run() {
  for (;;) {
    const auto text = next();
    if (!text) return fail(error_of(std::errc::operation_canceled));
    std::string_view rest = *text;
    while (!rest.empty()) {
      const ssize_t n = ::write(master_.get(), rest.data(), rest.size());
      if (n > 0) {
        rest.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return fail(last_os_error());
      // No room: wait for the child to take some. A pty whose child is gone reports a hang-up
      // here, not room, so this gives up instead of trying again and again.
      switch (wait_ready(master_.get(), Want::writable, closed_.get())) {
        case Ready::yes: break;
        case Ready::stopped: return fail(error_of(std::errc::operation_canceled));
        default: return fail(error_of(std::errc::io_error));
      }
    }
    std::lock_guard lock(m_);
    queued_bytes_ -= text->size();
  }
}

}  // namespace vellicor::os
