#include "core/os/spawner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "core/os/job_protocol.h"
#include "core/os/job_socket.h"
#include "core/os/pidfd.h"
#include "core/os/reaper.h"
#include "core/os/signals.h"
#include "core/os/thread_setup.h"

namespace vellicor::os {

namespace {

// glibc's search path when PATH is unset.
constexpr std::string_view kDefaultPath = "/bin:/usr/bin";

std::error_code errno_code(int e) { return {e, std::system_category()}; }

// Everything the child needs, made before fork: after fork only async-signal-safe calls are allowed.
struct Prepared {
  std::string path;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string cwd;
  int fds[3] = {-1, -1, -1};
  int pty = -1;
  bool die_with_parent = true;
  long max_fd = 0;  // for closing without close_range
  // In a job: the guardian (see job_guardian_main.cpp) that starts the program below itself.
  std::string guardian;
};

// What a failing child writes to the report pipe.
struct Report {
  int stage;
  int code;
};

[[noreturn]] void fail_in_child(int report_fd, SpawnError::Stage stage, int code) {
  const Report r{static_cast<int>(stage), code};
  [[maybe_unused]] const auto n = ::write(report_fd, &r, sizeof r);
  ::_exit(127);
}

// The forked child. Async-signal-safe calls only. With `job_fd` it becomes a spare guardian
// (`p` then describes the guardian itself, see `guardian_start`), which waits for its job.
[[noreturn]] void child_main(const Prepared& p, int report_fd, pid_t parent, int job_fd) {
  using Stage = SpawnError::Stage;
  const bool in_job = job_fd >= 0;
  if (report_fd < 3) {
    const int moved = ::fcntl(report_fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) fail_in_child(report_fd, Stage::setup, errno);
    report_fd = moved;
  }
  if (::setsid() < 0) fail_in_child(report_fd, Stage::setup, errno);

  int sources[3] = {p.fds[0], p.fds[1], p.fds[2]};
  if (p.pty >= 0) {
    if (::ioctl(p.pty, TIOCSCTTY, 0) < 0) fail_in_child(report_fd, Stage::setup, errno);
    sources[0] = sources[1] = sources[2] = p.pty;
  }
  // Lift every source above 2 first, so that filling 0..2 never overwrites a source still needed.
  int lifted[3];
  for (int i = 0; i < 3; ++i) {
    lifted[i] = ::fcntl(sources[i], F_DUPFD_CLOEXEC, 3);
    if (lifted[i] < 0) fail_in_child(report_fd, Stage::setup, errno);
  }
  for (int i = 0; i < 3; ++i) {
    if (::dup2(lifted[i], i) < 0) fail_in_child(report_fd, Stage::setup, errno);  // clears close-on-exec
  }

  // A guardian must not die with us: it learns of our end from its socket and ends its job then.
  if (p.die_with_parent && !in_job) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) < 0) fail_in_child(report_fd, Stage::setup, errno);
    // The parent may have ended before the request took effect.
    if (::getppid() != parent) ::_exit(127);
  }

  if (!p.cwd.empty() && ::chdir(p.cwd.c_str()) < 0) fail_in_child(report_fd, Stage::working_folder, errno);

  // The job's socket at 3 (kept across exec), the report pipe after it, everything above closed.
  // Both go above the targets first, so that placing one never overwrites the other.
  int next = 3;
  if (in_job) {
    const int high = ::fcntl(job_fd, F_DUPFD_CLOEXEC, 5);
    if (high < 0 || ::dup3(high, job::kSocketFd, 0) < 0) fail_in_child(report_fd, Stage::setup, errno);
    ++next;
  }
  if (report_fd != next) {
    const int high = ::fcntl(report_fd, F_DUPFD_CLOEXEC, 5);
    if (high < 0 || ::dup3(high, next, O_CLOEXEC) < 0) fail_in_child(report_fd, Stage::setup, errno);
    report_fd = next;
  }
  if (::close_range(next + 1, ~0U, 0) < 0) {
    for (long fd = next + 1; fd < p.max_fd; ++fd) ::close(static_cast<int>(fd));
  }

  // Default dispositions first, then an empty mask: nothing of ours runs in the child.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  ::execve(p.path.c_str(), p.argv.data(), p.envp.data());
  fail_in_child(report_fd, Stage::exec, errno);
}

// Reads the failure report of a child that could not exec; nullopt when the pipe simply closed
// (the exec happened).
std::optional<SpawnError> read_report(int fd) {
  Report r{};
  std::size_t got = 0;
  while (got < sizeof r) {
    const ssize_t n = ::read(fd, reinterpret_cast<char*>(&r) + got, sizeof r - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == 0) return std::nullopt;
  if (got < sizeof r) return SpawnError{SpawnError::Stage::setup, errno_code(EIO)};
  return SpawnError{static_cast<SpawnError::Stage>(r.stage), errno_code(r.code)};
}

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

// Runs on the spawner thread: fork and open the pidfd. With `job_fd` the child becomes a guardian
// holding the other end of that socket.
std::expected<Forked, SpawnError> fork_child(const Prepared& p, int job_fd = -1) {
  using Stage = SpawnError::Stage;
  auto report = make_pipe();
  if (!report) return std::unexpected(SpawnError{Stage::setup, report.error()});
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(SpawnError{Stage::setup, last_os_error()});
  if (pid == 0) child_main(p, report->write.get(), parent, job_fd);

  report->write.reset();
  UniqueFd pidfd(pidfd_open(pid));
  if (!pidfd) {
    const auto error = last_os_error();
    ::kill(pid, SIGKILL);  // we cannot track it
    reap_now(pid);
    return std::unexpected(SpawnError{Stage::setup, error});
  }
  return Forked{pid, std::move(pidfd), std::move(report->read)};
}

// Waits for the child's exec; a child that failed before it is reaped here (it is ours to reap).
std::expected<void, SpawnError> await_exec(Forked& child) {
  if (!child.report) return {};
  auto failed = read_report(child.report.get());
  child.report.reset();
  if (!failed) return {};
  reap_now(child.pid);
  child.pidfd.reset();
  return std::unexpected(*failed);
}

std::expected<Forked, SpawnError> fork_and_exec(const Prepared& p) {
  auto child = fork_child(p);
  if (!child) return child;
  if (auto exec = await_exec(*child); !exec) return std::unexpected(exec.error());
  return child;
}

// A guardian that waits for its job: the process and our end of its socket.
struct Guardian {
  Forked process;
  UniqueFd socket;
};

// What a spare guardian is started with: no descriptors of ours, no environment, the root folder
// (so that it keeps no folder of ours in use while it waits).
Prepared guardian_start(const std::string& path, int dev_null) {
  Prepared g;
  g.path = path;
  g.cwd = "/";
  g.argv = {const_cast<char*>(job::kGuardianName), const_cast<char*>("wait"), nullptr};
  g.envp = {nullptr};
  g.fds[0] = g.fds[1] = g.fds[2] = dev_null;
  g.die_with_parent = true;
  g.max_fd = ::sysconf(_SC_OPEN_MAX);
  return g;
}

std::expected<Guardian, SpawnError> start_guardian(const std::string& path) {
  using Stage = SpawnError::Stage;
  auto dev_null = open_dev_null();
  if (!dev_null) return std::unexpected(SpawnError{Stage::setup, dev_null.error()});
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    return std::unexpected(SpawnError{Stage::setup, last_os_error()});
  }
  UniqueFd ours(pair[0]);
  UniqueFd theirs(pair[1]);
  // Its exec is awaited only when it is needed, so the spawner is free again at once.
  auto process = fork_child(guardian_start(path, dev_null->get()), theirs.get());
  if (!process) return std::unexpected(process.error());
  return Guardian{std::move(*process), std::move(ours)};
}

// The request's text (job_protocol.h) in a memfd.
std::expected<UniqueFd, std::error_code> request_text(const Prepared& p) {
  std::string text = p.pty >= 0 ? "pty" : "pipes";
  text += '\0';
  text += p.path + '\0';
  std::string cwd = p.cwd;
  if (cwd.empty()) {
    // The child starts where we are now, as a forked child would.
    std::error_code ec;
    cwd = std::filesystem::current_path(ec).string();
  }
  text += cwd + '\0';
  const std::size_t argc = p.argv.size() - 1;
  text += std::to_string(argc) + '\0';
  for (std::size_t i = 0; i < argc; ++i) text.append(p.argv[i]).push_back('\0');
  for (std::size_t i = 0; i + 1 < p.envp.size(); ++i) text.append(p.envp[i]).push_back('\0');
  UniqueFd memfd(::memfd_create("vellicor-job-request", MFD_CLOEXEC));
  if (!memfd) return std::unexpected(last_os_error());
  if (auto written = write_all(memfd.get(), text); !written) return std::unexpected(written.error());
  return memfd;
}

// Hands the job to a waiting guardian and waits for its word on the program's start. The guardian
// is used up either way; `lost` tells that it was gone before the request could reach it (so the
// program surely did not start and may be started again elsewhere).
std::expected<ChildProcess, SpawnError> start_in(Guardian guardian, const Prepared& p, bool& lost) {
  using Stage = SpawnError::Stage;
  if (auto exec = await_exec(guardian.process); !exec) return std::unexpected(exec.error());
  auto text = request_text(p);
  if (!text) return std::unexpected(SpawnError{Stage::setup, text.error()});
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
    return std::unexpected(SpawnError{static_cast<Stage>(m.value), errno_code(m.error)});
  }
  return std::unexpected(SpawnError{Stage::setup, errno_code(EIO)});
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
      auto forked = fork_and_exec(p);
      if (!forked) return std::unexpected(forked.error());
      return ChildProcess(forked->pid, std::move(forked->pidfd));
    }
    guardian_ = p.guardian;
    // A spare that has gone away (someone killed it) is replaced once.
    for (int attempt = 0;; ++attempt) {
      if (!spare_) {
        auto started = start_guardian(guardian_);
        if (!started) return std::unexpected(started.error());
        spare_.emplace(std::move(*started));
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

// The guardian program: beside the running executable, else where this build put it; empty when
// neither is there (children then run without a job).
const std::string& guardian_path() {
  // Never destroyed: detached blocking threads may still start children while the program exits.
  static const std::string* const path = new std::string([] {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
      const auto beside = self.parent_path() / job::kGuardianName;
      if (::access(beside.c_str(), X_OK) == 0) return beside.string();
    }
#ifdef VELLICOR_JOB_GUARDIAN
    if (::access(VELLICOR_JOB_GUARDIAN, X_OK) == 0) return std::string(VELLICOR_JOB_GUARDIAN);
#endif
    return std::string();
  }());
  return *path;
}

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

std::expected<std::string, std::error_code> resolve_program(const std::string& program, const Environment& env) {
  if (program.empty()) return std::unexpected(errno_code(ENOENT));
  if (program.find('/') != std::string::npos) return program;
  const std::string_view path_list = env.get("PATH").value_or(kDefaultPath);
  std::string here;  // this process's folder, for empty and relative entries
  bool denied = false;
  std::size_t start = 0;
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(':', start);
    if (end == std::string_view::npos) end = path_list.size();
    const std::string_view dir = path_list.substr(start, end - start);
    start = end + 1;
    std::string candidate;
    if (dir.empty() || dir.front() != '/') {
      // Taken against our own folder now, so the result stays right in a child that starts elsewhere.
      if (here.empty()) {
        std::error_code ec;
        here = std::filesystem::current_path(ec).string();
        if (ec || here.empty()) continue;
      }
      candidate = here;
      if (!dir.empty()) candidate.append("/").append(dir);
    } else {
      candidate = dir;
    }
    if (candidate.back() != '/') candidate += '/';
    candidate += program;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    denied = true;
  }
  return std::unexpected(errno_code(denied ? EACCES : ENOENT));
}

std::expected<ChildProcess, SpawnError> spawn(const SpawnRequest& request) {
  using Stage = SpawnError::Stage;
  Prepared p;
  auto path = resolve_program(request.program, request.env);
  if (!path) return std::unexpected(SpawnError{Stage::program, path.error()});
  p.path = std::move(*path);

  std::vector<std::string> argv_storage;
  argv_storage.reserve(request.args.size() + 1);
  argv_storage.push_back(request.program);
  for (const auto& a : request.args) argv_storage.push_back(a);
  for (auto& a : argv_storage) p.argv.push_back(a.data());
  p.argv.push_back(nullptr);
  std::vector<std::string> env_storage = request.env.entries();
  for (auto& e : env_storage) p.envp.push_back(e.data());
  p.envp.push_back(nullptr);

  p.cwd = request.cwd.string();
  UniqueFd dev_null;
  const int given[3] = {request.stdin_fd, request.stdout_fd, request.stderr_fd};
  for (int i = 0; i < 3; ++i) {
    if (given[i] >= 0 || request.pty_slave_fd >= 0) {
      p.fds[i] = given[i];
      continue;
    }
    if (!dev_null) {
      auto opened = open_dev_null();
      if (!opened) return std::unexpected(SpawnError{Stage::setup, opened.error()});
      dev_null = std::move(*opened);
    }
    p.fds[i] = dev_null.get();
  }
  p.pty = request.pty_slave_fd;
  p.die_with_parent = request.die_with_parent;
  p.max_fd = ::sysconf(_SC_OPEN_MAX);
  if (request.die_with_parent && request.job) p.guardian = guardian_path();
  return spawner().submit(p);
}

}  // namespace vellicor::os
