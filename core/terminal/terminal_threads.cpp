/*
 * Runs the loops behind one terminal. The read loop moves pty output into the scrollback and the
 * callback, then marks itself done. The wait loop collects the child's exit code, gives the reader
 * a limited time to reach that mark, and only then reports the exit.
 */
#include "core/terminal/terminal_threads.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/os/thread_setup.h"
#include "core/os/wait_ready.h"

namespace vellicor::terminal {

void ReadDone::mark() {
  {
    std::lock_guard lock(m_);
    done_ = true;
  }
  cv_.notify_all();
}

void ReadDone::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_);
  // The predicate makes a mark set before this call count at once. Running out of time is not
  // reported, so the exit may still overtake late output.
  cv_.wait_for(lock, limit, [&] { return done_; });
}

void run_read_thread(ReadThreadArgs args) {
  args.ticket.hold_on_this_thread();
  os::name_this_thread("pty-read-" + args.id);
  std::vector<char> buf(kReadChunk);
  for (;;) {
    if (os::wait_ready(args.master.get(), os::Want::readable, args.closed.get()) != os::Ready::yes) break;
    const ssize_t n = ::read(args.master.get(), buf.data(), buf.size());
    // Neither error ends the output; the loop goes back to waiting for readiness.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // end, or EIO once no process holds the terminal any more
    const std::string_view chunk(buf.data(), static_cast<std::size_t>(n));
    args.scrollback->append_then(chunk, [&] {
      (*args.callback)(TerminalOutput{args.id, args.instance, std::string(chunk)});
    });
  }
  // Each way out of the loop leads here, so the wait thread need not sit out its full grace.
  args.done->mark();
}

void run_wait_thread(WaitThreadArgs args) {
  args.ticket.hold_on_this_thread();
  os::name_this_thread("pty-wait-" + args.id);
  const std::optional<int> code = args.child->wait();
  args.done->wait_for(args.grace);
  const auto open_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - args.start);
  (*args.callback)(TerminalExit{args.id, args.instance, code, static_cast<std::uint64_t>(open_ms.count()), args.owner});
}

void run_write_thread(std::string id, std::shared_ptr<os::PtyWriter> writer) {
  os::name_this_thread("pty-write-" + id);
  writer->run();
}

}  // namespace vellicor::terminal
