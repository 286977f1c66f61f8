// vellicor-job: the guardian of one job. It starts the job's first process and keeps every process
// that descends from it below itself, so that it can end all of them at once.
//
//   vellicor-job wait
//
// The spawner starts it ahead of need with its end of the job's socket as descriptor 3; it waits
// there for the request that names the job's program, folder, environment and descriptors
// (job_protocol.h), and exits if the stream ends first.
//
// - It is a child subreaper: a process of the job whose parent ends (a double-forked daemon, a
//   child that called setsid or moved to a process group of its own) is re-parented here instead of
//   to init, so "every process below the guardian" is the job.
// - The first process leads a session of its own (with the pty as its controlling terminal when
//   asked) and gets SIGKILL should the guardian itself be killed. The guardian keeps no copy of the
//   job's descriptors once it has started, so their readers see the end with the job's processes.
// - When this program's side of the socket reaches its end (the job was killed or closed, or the
//   program ended in any way, a crash or SIGKILL included), the guardian kills every process below
//   itself, waits until none is left, and exits. It also exits once the job has no process left.
// - Every catchable signal is blocked here, so a terminal's hang-up or a stray SIGTERM cannot end
//   the guardian and set the job free; its first process starts with an empty signal mask.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/os/child_exec.h"
#include "core/os/job_protocol.h"
#include "core/os/job_request.h"
#include "core/os/job_socket.h"
#include "core/os/pidfd.h"
#include "core/os/proc_table.h"

namespace {

namespace job = vellicor::os::job;
using job::Message;

using vellicor::os::SpawnStage;

constexpr int kSocket = vellicor::os::job::kSocketFd;
// While ending the job: how long to wait for a child's end before looking for processes again.
constexpr int kRescanMs = 20;

// Sends one message, with `fd` attached when it is not -1.
void send_message(Message::Kind kind, int value, int error = 0, int fd = -1) {
  const Message m{kind, value, error};
  job::send(kSocket, m, fd >= 0 ? std::span<const int>(&fd, 1) : std::span<const int>());
}

void send_failure(SpawnStage stage, int error) { send_message(Message::failed, static_cast<int>(stage), error); }

// Whether this program's side of the socket has ended (or failed). Never waits. (Nothing is ever
// sent this way; a stray byte would just be dropped.)
bool stream_ended() {
  char byte;
  const ssize_t n = ::recv(kSocket, &byte, sizeof byte, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// What the request asks for, with the program's arrays made for the exec.
struct Request {
  job::Request job;
  std::vector<char*> argv;
  std::vector<char*> envp;
  int fds[3] = {-1, -1, -1};  // the pty three times, or the standard descriptors
};

void close_request_fds(const Request& r) {
  for (int i = 0; i < 3; ++i) {
    if (r.fds[i] >= 0 && (i == 0 || r.fds[i] != r.fds[i - 1])) ::close(r.fds[i]);
  }
}

// The request's whole text from its memfd.
std::optional<std::string> read_text(int memfd) {
  struct stat st {};
  if (::fstat(memfd, &st) != 0 || st.st_size < 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::pread(memfd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  return text;
}

// Waits for the request. Nothing (the program went away first, or sent something else) ends the
// guardian; errno tells a malformed request from the end of the stream (0).
std::optional<Request> receive_request() {
  job::Message m{};
  std::vector<int> fds;
  const ssize_t n = job::receive(kSocket, m, fds);
  const auto refuse = [&](int error) -> std::optional<Request> {
    for (const int fd : fds) ::close(fd);
    errno = error;
    return std::nullopt;
  };
  if (n <= 0) return refuse(0);
  if (n != sizeof m || m.kind != job::Message::request || fds.empty()) return refuse(EINVAL);
  auto text = read_text(fds[0]);
  if (!text) return refuse(EINVAL);
  auto decoded = job::decode_request(*text);
  if (!decoded || fds.size() != (decoded->pty ? 2u : 4u)) return refuse(EINVAL);
  ::close(fds[0]);
  Request r;
  r.job = std::move(*decoded);
  r.argv = vellicor::os::exec_array(r.job.args);
  r.envp = vellicor::os::exec_array(r.job.env);
  for (int i = 0; i < 3; ++i) r.fds[i] = r.job.pty ? fds[1] : fds[1 + static_cast<std::size_t>(i)];
  return r;
}

// The job's first process: a session of its own, the job's descriptors, and SIGKILL should the
// guardian end.
vellicor::os::ChildSetup first_setup(const Request& r, pid_t guardian) {
  vellicor::os::ChildSetup s;
  s.path = r.job.path.c_str();
  s.argv = r.argv.data();
  s.envp = r.envp.data();
  s.cwd = r.job.cwd.c_str();
  for (int i = 0; i < 3; ++i) s.fds[i] = r.fds[i];
  s.controlling_tty = r.job.pty;
  s.die_with_parent = true;
  s.parent = guardian;
  s.max_fd = ::sysconf(_SC_OPEN_MAX);
  return s;
}

// SIGKILL to every process below this one. A process is signalled through a pidfd taken after
// checking that its parent is still one of ours, so a recycled id never reaches a stranger.
// Returns how many were signalled.
int kill_everything_below(pid_t self) {
  const auto below = vellicor::os::descendants(static_cast<std::uint32_t>(self));
  const std::unordered_set<std::uint32_t> ours(below.begin(), below.end());
  int signalled = 0;
  for (const std::uint32_t pid : below) {
    const int fd = vellicor::os::pidfd_open(static_cast<pid_t>(pid));
    if (fd < 0) continue;
    const auto parent = vellicor::os::parent_of(pid);
    if (parent && (*parent == static_cast<std::uint32_t>(self) || ours.contains(*parent))) {
      if (vellicor::os::pidfd_send_signal(fd, SIGKILL) == 0) ++signalled;
    }
    ::close(fd);
  }
  return signalled;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "wait") != 0) return 127;
  const pid_t self = ::getpid();

  if (::fcntl(kSocket, F_SETFD, FD_CLOEXEC) < 0) return 127;
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, nullptr);
  sigset_t child_ended;
  sigemptyset(&child_ended);
  sigaddset(&child_ended, SIGCHLD);
  const int signals = ::signalfd(-1, &child_ended, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0 || ::prctl(PR_SET_CHILD_SUBREAPER, 1) < 0) {
    send_failure(SpawnStage::setup, errno);
    return 0;
  }
  const auto request = receive_request();
  if (!request) {
    if (errno != 0) send_failure(SpawnStage::setup, errno);
    return 0;
  }
  const vellicor::os::ForkedChild first = vellicor::os::fork_exec(first_setup(*request, self));
  if (first.pid < 0) {
    send_failure(SpawnStage::setup, errno);
    return 0;
  }
  // The job's descriptors (a pty slave, pipes) belong to its processes alone, so that their readers
  // see the end as soon as the job's processes have ended.
  close_request_fds(*request);
  const auto failure = vellicor::os::read_exec_report(first.report);
  ::close(first.report);
  if (failure) {
    int status;
    while (::waitpid(first.pid, &status, 0) < 0 && errno == EINTR) {
    }
    send_failure(failure->stage, failure->code);
    return 0;
  }
  // A pidfd of the first process goes with the news: it is taken before anything here reaps, so it
  // names that process and no later one with the same id.
  const int first_pidfd = vellicor::os::pidfd_open(first.pid);
  send_message(Message::started, first.pid, 0, first_pidfd);
  if (first_pidfd >= 0) ::close(first_pidfd);
  // Its own standard descriptors (/dev/null) are of no use any more either.
  for (int fd = 0; fd <= 2; ++fd) ::close(fd);

  std::optional<int> first_status;
  bool reported = false;
  bool ending = false;
  for (;;) {
    // Reap whatever has ended; the first process's status goes to the program at once, except while
    // the job is being ended: then it goes once nothing of the job is left.
    bool empty = false;
    for (;;) {
      int status;
      const pid_t pid = ::waitpid(-1, &status, WNOHANG);
      if (pid > 0) {
        if (pid == first.pid) first_status = status;
        continue;
      }
      if (pid < 0 && errno == EINTR) continue;
      empty = pid < 0 && errno == ECHILD;
      break;
    }
    // Whether the job is being ended is looked at before the status goes out: a kill shuts our stream
    // down before it signals the first process, so its death is never reported as the job's end
    // while the rest of the job still runs.
    if (!ending && stream_ended()) ending = true;
    if (first_status && !reported && (!ending || empty)) {
      send_message(Message::exited, *first_status);
      reported = true;
    }
    if (empty) return 0;

    if (ending) kill_everything_below(self);
    pollfd fds[2] = {{signals, POLLIN, 0}, {kSocket, POLLIN, 0}};
    const int ready = ::poll(fds, ending ? 1 : 2, ending ? kRescanMs : -1);
    if (ready < 0 && errno != EINTR) ending = true;  // cannot wait any more: end the job rather than leave it
    if (ready <= 0) continue;
    if (fds[0].revents != 0) {
      signalfd_siginfo info;
      while (::read(signals, &info, sizeof info) > 0) {
      }
    }
    if (!ending && fds[1].revents != 0 && stream_ended()) ending = true;
  }
}
