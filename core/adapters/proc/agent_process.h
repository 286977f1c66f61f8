#pragma once
// A headless agent: a child process whose standard streams are pipes, wrapped in three tasks on
// the async runtime that turn its output into a channel of lines and a channel of texts into its
// input lines. The owner reads `lines`, sends on `stdin`, and finally kills or drops it; it never
// touches the pipes itself.
//
//   auto proc = AgentProcess::spawn(rt.executor(), std::move(command), profile_env(profile, program));
//   while (auto line = co_await proc->lines.recv()) ...   // nullopt: both output pipes closed
//   proc->stdin.send("{...}");                             // one line; false once the writer ended
//   co_await proc->kill();                                 // the whole job; <= 5 s
//
// The child runs in a job of its own (see core/os/spawner.h): killing or dropping the
// `AgentProcess` ends every process the agent started, however it detached, and reaps the child;
// so does this program's own end. Dropping never blocks.
//
// Output lines: standard output is decoded lossily and loses every trailing carriage return and
// line feed; standard error loses its line feed and one carriage return before it, and is decoded
// lossily too, so a bad byte never stops the reader and leaves the child blocked on a full pipe.
// A line longer than 4 MiB is cut to its first 4,194,304 bytes while it is read.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/async/channel.h"
#include "core/async/runtime.h"
#include "core/os/child.h"
#include "core/os/spawner.h"
#include "core/profiles/profile_env.h"

namespace vellicor::proc {

struct ProcessLine {
  enum class Stream : std::uint8_t { Stdout = 0, Stderr = 1 };
  Stream stream;
  std::string text;

  bool operator==(const ProcessLine&) const = default;
};

inline constexpr std::size_t kLineChannelCapacity = 1024;

class AgentProcess {
 public:
  // Starts `command` (program, arguments, working folder and environment set by the caller) with
  // `env` applied to its environment and new pipes as its standard streams (any descriptors set in
  // `command` are replaced), then starts the reader and writer tasks on `executor`.
  static std::expected<AgentProcess, os::SpawnError> spawn(const async::Executor& executor, os::SpawnRequest command,
                                                           const profiles::ProfileEnv& env);

  AgentProcess(AgentProcess&&) noexcept = default;
  AgentProcess& operator=(AgentProcess&&) noexcept = default;

  // Kills every process of the child's job, then waits at most `limit` for their end (and reaps the
  // child). Cannot fail; the process stays usable for `wait` afterwards.
  asio::awaitable<void> kill(std::chrono::milliseconds limit = std::chrono::seconds(5));

  // Waits for the child's end: its exit code (128 + signal when a signal ended it), or nullopt
  // when waiting fails.
  asio::awaitable<std::optional<int>> wait();

  // Members are dropped in reverse order: the child first (ending its job), then `lines`, then
  // `stdin` (which ends the writer task and closes the child's input).
  async::Sender<std::string> stdin;    // each text becomes one line on the child's input
  async::Receiver<ProcessLine> lines;  // both output streams, in arrival order; at most 1024 queued
  std::optional<std::uint32_t> pid;    // always set after a successful spawn

 private:
  AgentProcess(async::Sender<std::string> in, async::Receiver<ProcessLine> out, os::ChildProcess child);

  os::ChildProcess child_;
};

}  // namespace vellicor::proc
