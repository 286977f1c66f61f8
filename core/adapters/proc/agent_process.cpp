/*
 * Runs an agent program with its three standard streams on pipes and joins them to channels. Two
 * reader coroutines split standard output and standard error into lines and feed one bounded
 * channel; a writer coroutine takes texts from an unbounded channel and writes them to standard
 * input. The coroutines own their pipe ends and stop by themselves when a pipe or channel closes.
 * Waiting and killing watch a descriptor that becomes readable when the child ends.
 */
#include "core/adapters/proc/agent_process.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <array>

#include "core/adapters/proc/apply_env.h"
#include "core/base/lines.h"
#include "core/os/fd.h"

namespace vellicor::proc {

using profiles::ProfileEnv;

namespace {

using asio::use_awaitable;
using asio::experimental::as_tuple;

constexpr std::size_t kReadBufferBytes = 8192;

ProcessLine make_line(ProcessLine::Stream stream, std::string_view raw) {
  if (stream == ProcessLine::Stream::Stdout) return {stream, stdout_line_text(raw)};
  return {stream, stderr_line_text(raw)};
}

// Reads one output pipe to its end, sending each line. Ends early when the receiver is gone.
asio::awaitable<void> reader_task(os::UniqueFd fd, ProcessLine::Stream stream, async::BoundedSender<ProcessLine> tx) {
  asio::posix::stream_descriptor pipe(co_await asio::this_coro::executor, fd.release());
  LineSplitter splitter;
  std::array<char, kReadBufferBytes> buf;
  for (;;) {
    auto [ec, n] = co_await pipe.async_read_some(asio::buffer(buf), as_tuple(use_awaitable));
    if (ec) break;  // end of stream (asio::error::eof) or a read error
    std::string_view chunk(buf.data(), n);
    // One read may hold several lines or just part of one, so this drains the chunk before reading
    // again.
    while (auto raw = splitter.take_line(chunk)) {
      // Named values around co_await: g++ 12 mishandles temporaries and conditions that hold one.
      ProcessLine line = make_line(stream, *raw);
      // Waits while the channel is full. Reading pauses meanwhile, so a child that writes faster
      // than its lines are consumed is held back by its full pipe.
      const bool delivered = co_await tx.send(std::move(line));
      if (!delivered) co_return;
    }
  }
  // Passes on a last line that ended without a line feed.
  if (auto rest = splitter.finish()) {
    ProcessLine line = make_line(stream, *rest);
    co_await tx.send(std::move(line));
  }
}

// Writes each received text and a line feed to the child's input; ends when every sender is gone
// or a write fails, closing the pipe either way.
asio::awaitable<void> writer_task(os::UniqueFd fd, async::Receiver<std::string> rx) {
  asio::posix::stream_descriptor pipe(co_await asio::this_coro::executor, fd.release());
  for (;;) {
    auto text = co_await rx.recv();
    if (!text) co_return;
    // Added to the text itself so that text and line feed go out in one write; `text` lives in the
    // coroutine and outlasts the wait.
    text->push_back('\n');
    auto [ec, n] = co_await asio::async_write(pipe, asio::buffer(*text), as_tuple(use_awaitable));
    if (ec) co_return;
  }
}

}  // namespace

// Members are initialised in declaration order, so `pid` has to be declared before `child_`, whose
// initialiser moves `child` away.
AgentProcess::AgentProcess(async::Sender<std::string> in, async::Receiver<ProcessLine> out, os::ChildProcess child)
    : stdin(std::move(in)),
      lines(std::move(out)),
      pid(static_cast<std::uint32_t>(child.pid())),
      child_(std::move(child)) {}

std::expected<AgentProcess, os::SpawnError> AgentProcess::spawn(const async::Executor& executor,
                                                                os::SpawnRequest command, const ProfileEnv& env) {
  using Stage = os::SpawnError::Stage;
  apply_env(env, command.env);
  // Returning early on a failure leaks nothing, as the pipes made so far close with their owners.
  auto in = os::make_pipe();
  if (!in) return std::unexpected(os::SpawnError{Stage::setup, in.error()});
  auto out = os::make_pipe();
  if (!out) return std::unexpected(os::SpawnError{Stage::setup, out.error()});
  auto err = os::make_pipe();
  if (!err) return std::unexpected(os::SpawnError{Stage::setup, err.error()});
  command.stdin_fd = in->read.get();
  command.stdout_fd = out->write.get();
  command.stderr_fd = err->write.get();
  command.pty_slave_fd = -1;
  command.die_with_parent = true;
  command.job = true;

  auto child = os::spawn(command);
  // The child has its own copies now; ours would keep the pipes open after it ends.
  in->read.reset();
  out->write.reset();
  err->write.reset();
  // Checked after the child's pipe ends are closed here, so success and failure share that step.
  if (!child) return std::unexpected(child.error());

  auto [line_tx, line_rx] = async::bounded_channel<ProcessLine>(kLineChannelCapacity);
  // The first reader gets a copy of the sender and the second the original, so none stays behind
  // here and the line channel closes once both readers are done.
  async::spawn(executor, reader_task(std::move(out->read), ProcessLine::Stream::Stdout, line_tx));
  async::spawn(executor, reader_task(std::move(err->read), ProcessLine::Stream::Stderr, std::move(line_tx)));
  auto [in_tx, in_rx] = async::unbounded_channel<std::string>();
  async::spawn(executor, writer_task(std::move(in->write), std::move(in_rx)));
  return AgentProcess(std::move(in_tx), std::move(line_rx), std::move(*child));
}

// Gives the exit code, or nothing when the end cannot be watched or the wait fails.
asio::awaitable<std::optional<int>> AgentProcess::wait() {
  if (auto code = child_.try_wait()) co_return code;
  if (child_.exit_fd() < 0) co_return std::nullopt;
  // The stream descriptor closes what it holds, so it gets a duplicate and `child_` keeps its own.
  auto watch = os::duplicate(child_.exit_fd());
  if (!watch) co_return std::nullopt;
  asio::posix::stream_descriptor pidfd(co_await asio::this_coro::executor, watch->release());
  auto [ec] = co_await pidfd.async_wait(asio::posix::stream_descriptor::wait_read, as_tuple(use_awaitable));
  if (ec) co_return std::nullopt;
  co_return child_.try_wait();
}

asio::awaitable<void> AgentProcess::kill(std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  child_.kill();
  if (!child_.try_wait() && child_.exit_fd() >= 0) {
    if (auto watch = os::duplicate(child_.exit_fd())) {
      const auto executor = co_await asio::this_coro::executor;
      asio::posix::stream_descriptor pidfd(executor, watch->release());
      asio::steady_timer timer(executor, limit);
      // With `as_tuple` neither side throws, so whichever finishes first ends the race and cancels
      // the other. `limit` thus bounds the wait.
      co_await (pidfd.async_wait(asio::posix::stream_descriptor::wait_read, as_tuple(use_awaitable)) ||
                timer.async_wait(as_tuple(use_awaitable)));
    }
  }
  // Asks again because the race may have ended by the timer; a child still running then is not
  // reaped here.
  if (child_.try_wait()) child_.reap();
}

}  // namespace vellicor::proc
