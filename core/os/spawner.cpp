#include "core/os/spawner.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/base/try.h"
#include "core/os/child_exec.h"
#include "core/os/job_protocol.h"
#include "core/os/job_socket.h"
#include "core/os/pidfd.h"
#include "core/os/program_lookup.h"
#include "core/os/reaper.h"
#include "core/os/signals.h"
#include "core/os/thread_setup.h"

namespace vellicor::os {

namespace {

using Stage = SpawnStage;

SpawnError failure(Stage stage, std::error_code code) { return SpawnError{stage, code}; }

// Everything a child needs, made before it reaches the spawner thread. The arrays point into the
// strings of `program`, so it is never copied or moved once they are made.
struct Prepared {
  Prepared() = default;
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;

  job::Request program;
  std::vector<char*> argv;
  std::vector<char*> envp;
  int fds[3] = {-1, -1, -1};
  int pty = -1;
  bool die_with_parent = true;
  long max_fd = 0;
  // In a job: the guardian (see job_guardian_main.cpp) that starts the program below itself.
  std::string guardian;

  // The set-up of a plain child, forked from the process `parent`.
  ChildSetup setup(pid_t parent) const {
    ChildSetup s;
    s.path = program.path.c_str();
    s.argv = argv.data();
    s.envp = envp.data();
    s.cwd = program.cwd.c_str();
    for (int i = 0; i < 3; ++i) s.fds[i] = pty >= 0 ? pty : fds[i];
    s.controlling_tty = pty >= 0;
    s.die_with_parent = die_with_parent;
    s.parent = parent;
    s.max_fd = max_fd;
    return s;
  }
};

void reap_now(pid_t pid) {
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// A forked child, not yet reaped; `report` stays open until its exec has been seen.
struct Forked {
  pid_t pid = -1;
  UniqueFd pidfd;
  UniqueFd report;
};

// Runs on the spawner thread: fork and open the pidfd.
std::expected<Forked, SpawnError> fork_child(const ChildSetup& setup) {
  const ForkedChild forked = fork_exec(setup);
  if (forked.pid < 0) return std::unexpected(failure(Stage::setup, last_os_error()));
  UniqueFd report(forked.report);
  UniqueFd pidfd(pidfd_open(forked.pid));
  if (!pidfd) {
    const auto error = last_os_error();
    ::kill(forked.pid, SIGKILL);  // we cannot track it
    reap_now(forked.pid);
    return std::unexpected(failure(Stage::setup, error));
  }
  return Forked{forked.pid, std::move(pidfd), std::move(report)};
}

// Waits for the child's exec; a child that failed before it is reaped here (it is ours to reap).
std::expected<void, SpawnError> await_exec(Forked& child) {
  if (!child.report) return {};
  const auto failed = read_exec_report(child.report.get());
  child.report.reset();
  if (!failed) return {};
  reap_now(child.pid);
  child.pidfd.reset();
  return std::unexpected(failure(failed->stage, errno_code(failed->code)));
}

// A guardian that waits for its job: the process and our end of its socket.
struct Guardian {
  Forked process;
  UniqueFd socket;
};

// A spare guardian starts with no descriptors of ours, no environment and the root folder (so that
// it keeps no folder of ours in use while it waits); it must not die with us: it learns of our end
// from its socket and ends its job then. Its exec is awaited only when it is needed, so the spawner
// is free again at once.
std::expected<Guardian, SpawnError> start_guardian(const std::string& path) {
  auto dev_null = open_dev_null();
  if (!dev_null) return std::unexpected(failure(Stage::setup, dev_null.error()));
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    return std::unexpected(failure(Stage::setup, last_os_error()));
  }
  UniqueFd ours(pair[0]);
  UniqueFd theirs(pair[1]);
  std::vector<std::string> args = {job::kGuardianName, "wait"};
  std::vector<char*> argv = exec_array(args);
  char* const no_env[] = {nullptr};
  ChildSetup s;
  s.path = path.c_str();
  s.argv = argv.data();
  s.envp = no_env;
  s.cwd = "/";
  s.fds[0] = s.fds[1] = s.fds[2] = dev_null->get();
  s.keep_fd = theirs.get();
  s.max_fd = ::sysconf(_SC_OPEN_MAX);
  auto process = VELLICOR_TRY(fork_child(s));
  return Guardian{std::move(process), std::move(ours)};
}

// The request (job_request.h) in a memfd. The program starts where we are now, as a forked child
// would, unless it names a folder.
std::expected<UniqueFd, std::error_code> request_text(const Prepared& p) {
  job::Request request = p.program;
  request.pty = p.pty >= 0;
  if (request.cwd.empty()) {
    std::error_code ec;
    request.cwd = std::filesystem::current_path(ec).string();
  }
  UniqueFd memfd(::memfd_create("vellicor-job-request", MFD_CLOEXEC));
  if (!memfd) return std::unexpected(last_os_error());
  VELLICOR_TRY(write_all(memfd.get(), job::encode_request(request)));
  return memfd;
}

// Hands the job to a waiting guardian and waits for its word on the program's start. The guardian
// is used up either way; `lost` tells that it was gone before the request could reach it (so the
// program surely did not start and may be started again elsewhere).
std::expected<ChildProcess, SpawnError> start_in(Guardian guardian, const Prepared& p, bool& lost) {
  VELLICOR_TRY(await_exec(guardian.process));
  auto text = request_text(p);
  if (!text) return std::unexpected(failure(Stage::setup, text.error()));
  std::vector<int> fds = {text->get()};
  if (p.pty >= 0) {
    fds.push_back(p.pty);
  } else {
    fds.insert(fds.end(), std::begin(p.fds), std::end(p.fds));
  }
  const bool sent = job::send(guardian.socket.get(), job::Message{job::Message::request, 0, 0}, fds);

  job::Message m{};
  ssize_t n = -1;
  UniqueFd first_pidfd;
  if (sent) {
    std::vector<int> attached;
    n = job::receive(guardian.socket.get(), m, attached);
    for (const int fd : attached) first_pidfd.reset(fd);  // one is sent; should there be more, the last counts
  }
  if (n == sizeof m && m.kind == job::Message::started) {
    return ChildProcess::in_job(static_cast<pid_t>(m.value), std::move(first_pidfd), std::move(guardian.process.pidfd),
                                std::move(guardian.socket));
  }
  lost = !sent;
  guardian.socket.reset();  // a guardian that is still there ends what it may have started
  reap_now(guardian.process.pid);
  if (n == sizeof m && m.kind == job::Message::failed) {
    return std::unexpected(failure(static_cast<Stage>(m.value), errno_code(m.error)));
  }
  return std::unexpected(failure(Stage::setup, errno_code(EIO)));
}

class Spawner {
 public:
  Spawner() {
    ignore_sigpipe();
    start_reaper();
    std::thread([this] { run(); }).detach();
  }

  std::expected<ChildProcess, SpawnError> submit(const Prepared& p) {
    Job job{&p, std::nullopt};
    std::unique_lock lock(m_);
    queue_.push_back(&job);
    cv_.notify_all();
    cv_.wait(lock, [&] { return job.result.has_value(); });
    return std::move(*job.result);
  }

 private:
  struct Job {
    const Prepared* prepared;
    std::optional<std::expected<ChildProcess, SpawnError>> result;
  };

  void run() {
    // All signals stay blocked here; each child unblocks them after resetting their handlers, so no
    // handler of ours can run in a child between fork and exec.
    block_signals_in_this_thread();
    name_this_thread("vellicor-spawn");
    std::unique_lock lock(m_);
    for (;;) {
      cv_.wait(lock, [&] { return !queue_.empty(); });
      Job* job = queue_.front();
      queue_.pop_front();
      lock.unlock();
      auto result = start(*job->prepared);
      lock.lock();
      job->result.emplace(std::move(result));
      cv_.notify_all();
      // The next job's guardian starts while nobody waits for it.
      if (!spare_ && !guardian_.empty() && queue_.empty()) {
        lock.unlock();
        start_spare();
        lock.lock();
      }
    }
  }

  std::expected<ChildProcess, SpawnError> start(const Prepared& p) {
    if (p.guardian.empty()) {
      auto forked = VELLICOR_TRY(fork_child(p.setup(::getpid())));
      VELLICOR_TRY(await_exec(forked));
      return ChildProcess(forked.pid, std::move(forked.pidfd));
    }
    guardian_ = p.guardian;
    // A spare that has gone away (someone killed it) is replaced once.
    for (int attempt = 0;; ++attempt) {
      if (!spare_) {
        auto started = VELLICOR_TRY(start_guardian(guardian_));
        spare_.emplace(std::move(started));
      }
      bool lost = false;
      auto child = start_in(std::move(*spare_), p, lost);
      spare_.reset();
      if (child || !lost || attempt > 0) return child;
    }
  }

  void start_spare() {
    if (auto started = start_guardian(guardian_)) spare_.emplace(std::move(*started));
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Job*> queue_;
  // Spawner thread only: the guardian program, once a job was asked for, and the guardian that
  // waits for the next job.
  std::string guardian_;
  std::optional<Guardian> spare_;
};

Spawner& spawner() {
  // Never destroyed: the thread must outlive every child it forked, i.e. live as long as we do.
  static Spawner* const instance = new Spawner();
  return *instance;
}

}  // namespace

std::string SpawnError::message() const {
  std::string text = code.message();
  if (stage == Stage::working_folder) return "working folder: " + text;
  return text;
}

std::expected<ChildProcess, SpawnError> spawn(const SpawnRequest& request) {
  Prepared p;
  auto path = resolve_program(request.program, request.env);
  if (!path) return std::unexpected(failure(Stage::program, path.error()));
  p.program.path = std::move(*path);
  p.program.cwd = request.cwd.string();
  p.program.args.reserve(request.args.size() + 1);
  p.program.args.push_back(request.program);
  p.program.args.insert(p.program.args.end(), request.args.begin(), request.args.end());
  p.program.env = request.env.entries();
  p.argv = exec_array(p.program.args);
  p.envp = exec_array(p.program.env);

  UniqueFd dev_null;
  const int given[3] = {request.stdin_fd, request.stdout_fd, request.stderr_fd};
  for (int i = 0; i < 3; ++i) {
    if (given[i] >= 0 || request.pty_slave_fd >= 0) {
      p.fds[i] = given[i];
      continue;
    }
    if (!dev_null) {
      auto opened = open_dev_null();
      if (!opened) return std::unexpected(failure(Stage::setup, opened.error()));
      dev_null = std::move(*opened);
    }
    p.fds[i] = dev_null.get();
  }
  p.pty = request.pty_slave_fd;
  p.die_with_parent = request.die_with_parent;
  p.max_fd = ::sysconf(_SC_OPEN_MAX);
  if (request.die_with_parent && request.job) p.guardian = job_guardian_path();
  return spawner().submit(p);
}

}  // namespace vellicor::os
