#pragma once
// Every embedded terminal of the program: a child in a pseudo-terminal, keyed by an id the caller
// chooses. The registry knows nothing of sessions or profiles; it reports what happens in a terminal
// only through the callback given at `open`.
//
// One mutex guards the map; each terminal's scrollback has its own (attach takes it inside the
// registry's, the read thread takes it alone). Nothing that can wait happens while the registry's
// lock is held, and `write` never waits at all: each terminal has a writer thread of its own.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/terminal/thread_tally.h"
#include "core/terminal/types.h"

namespace vellicor::terminal {

struct TerminalRegistryOptions {
  // How long the wait thread gives the read thread, after the child ended, to pass on the output
  // that was already produced before it reports the exit.
  std::chrono::milliseconds exit_grace{400};
  // While this many input bytes wait for a terminal, further writes fail at once (a write is taken
  // whole, whatever its size, while fewer wait).
  std::size_t input_queue_bytes = 4 << 20;
  // How long `close_all` waits for the threads that report to the callbacks to end after every
  // terminal was closed; only a child that cannot be reaped makes it wait that long.
  std::chrono::milliseconds threads_end_limit{5000};
};

class TerminalRegistry {
 public:
  explicit TerminalRegistry(TerminalRegistryOptions options = {});
  // `close_all`.
  ~TerminalRegistry();
  TerminalRegistry(const TerminalRegistry&) = delete;
  TerminalRegistry& operator=(const TerminalRegistry&) = delete;

  // Starts the child in a new pseudo-terminal of at least 10 × 2 cells and registers it.
  // Errors: "terminal {id} is already running", or a text naming what failed.
  std::expected<TerminalInfo, std::string> open(TerminalSpec spec, TerminalCallback callback);

  // Called once from the terminal's writer thread: nothing once every byte of a write was handed to
  // the child, else the error that met them (with the texts of `write`).
  using WriteDone = std::function<void(std::expected<void, std::string>)>;

  // Queues all bytes for the terminal's input, whole whatever their size, to be written in order by
  // its writer thread; never waits. `done`, when given, follows once they are written or failed.
  // Errors (`done` is then not called): "no terminal {id}" when there is none (or it was closed),
  // the system's text for EIO once its child is gone, for EAGAIN while its input queue is full.
  std::expected<void, std::string> write(std::string_view id, std::string bytes, WriteDone done = {});

  // Resizes to at least 10 × 2 cells.
  std::expected<void, std::string> resize(std::string_view id, std::uint16_t cols, std::uint16_t rows);

  // A copy of the scrollback, oldest byte first; none when no terminal has the id. `then` runs
  // right after the copy, before the read thread hands on another chunk (see `Scrollback`).
  std::optional<std::string> attach(std::string_view id, const std::function<void()>& then = nullptr);

  std::vector<TerminalInfo> list();
  // Id to process id of every open terminal.
  std::map<std::string, std::uint32_t> snapshot();
  bool is_open(std::string_view id);

  // Removes the terminal and ends every process its child started (its job). Unknown ids do
  // nothing.
  void close(std::string_view id);
  // Removes the terminal after its child ended, ending what is left of its job. With
  // `instance`, only that opening of the id is removed, so a late exit report of a closed terminal
  // leaves a re-opened one alone.
  void forget(std::string_view id, std::optional<std::uint64_t> instance = std::nullopt);
  // `close` for every terminal open at the time of the call; then waits, at most
  // `threads_end_limit`, until the threads that call the callbacks have ended (those of terminals
  // that ended before too), so that no callback runs after it returns but one on the calling thread.
  void close_all();

 private:
  struct Entry;
  static void end_terminal(Entry& entry);

  TerminalRegistryOptions options_;
  std::mutex m_;
  std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
  std::uint64_t next_instance_ = 0;  // guarded by m_
  ThreadTally threads_;              // the read and wait threads of every opening
};

}  // namespace vellicor::terminal
