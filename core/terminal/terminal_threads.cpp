#include "core/terminal/terminal_threads.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/base/text.h"

namespace vellicor {

void ReadDone::mark() {
  {
    std::lock_guard lock(m_);
    done_ = true;
  }
  cv_.notify_all();
}

void ReadDone::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_);
  cv_.wait_for(lock, limit, [&] { return done_; });
}

void name_this_thread(std::string_view name) {
  const std::string cut(cut_at_char_boundary(name, 15));
  ::pthread_setname_np(::pthread_self(), cut.c_str());
}

void run_read_thread(ReadThreadArgs args) {
  name_this_thread("pty-read-" + args.id);
  std::vector<char> buf(kReadChunk);
  pollfd fds[2] = {{args.master.get(), POLLIN, 0}, {args.closed.get(), POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;  // the terminal was closed
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(args.master.get(), buf.data(), buf.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // end, or EIO once no process holds the terminal any more
    const std::string_view chunk(buf.data(), static_cast<std::size_t>(n));
    args.scrollback->append(chunk);
    (*args.callback)(TerminalOutput{args.id, args.instance, std::string(chunk)});
  }
  args.done->mark();
}

void run_wait_thread(WaitThreadArgs args) {
  name_this_thread("pty-wait-" + args.id);
  const std::optional<int> code = args.child->wait();
  args.done->wait_for(args.grace);
  const auto open_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - args.start);
  (*args.callback)(TerminalExit{args.id, args.instance, code, static_cast<std::uint64_t>(open_ms.count())});
}

}  // namespace vellicor
