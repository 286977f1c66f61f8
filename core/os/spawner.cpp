#include "core/os/spawner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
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
  // In a job: the guardian runs first (see job_guardian_main.cpp) and starts the program itself.
  std::string guardian;
  std::vector<std::string> guardian_storage;
  std::vector<char*> guardian_argv;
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

// The forked child. Async-signal-safe calls only. With `job_fd` it becomes the job's guardian,
// which starts the program below itself (and makes the pty its controlling terminal there).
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
    if (!in_job && ::ioctl(p.pty, TIOCSCTTY, 0) < 0) fail_in_child(report_fd, Stage::setup, errno);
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

  if (in_job) {
    ::execve(p.guardian.c_str(), p.guardian_argv.data(), p.envp.data());
  } else {
    ::execve(p.path.c_str(), p.argv.data(), p.envp.data());
  }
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

// Runs on the spawner thread: fork, wait for exec or its failure, open the pidfd. In a job, then
// waits for the guardian's word on the program's own start.
std::expected<ChildProcess, SpawnError> fork_and_exec(const Prepared& p) {
  using Stage = SpawnError::Stage;
  auto report = make_pipe();
  if (!report) return std::unexpected(SpawnError{Stage::setup, report.error()});
  const bool in_job = !p.guardian.empty();
  UniqueFd job_ours;
  UniqueFd job_theirs;
  if (in_job) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
      return std::unexpected(SpawnError{Stage::setup, last_os_error()});
    }
    job_ours.reset(pair[0]);
    job_theirs.reset(pair[1]);
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(SpawnError{Stage::setup, last_os_error()});
  if (pid == 0) child_main(p, report->write.get(), parent, in_job ? job_theirs.get() : -1);

  report->write.reset();
  job_theirs.reset();
  UniqueFd pidfd(pidfd_open(pid));
  if (!pidfd) {
    const auto error = last_os_error();
    ::kill(pid, SIGKILL);  // we cannot track it
    reap_now(pid);
    return std::unexpected(SpawnError{Stage::setup, error});
  }
  if (auto failed = read_report(report->read.get())) {
    reap_now(pid);  // it failed before exec: ours to reap here
    return std::unexpected(*failed);
  }
  if (!in_job) return ChildProcess(pid, std::move(pidfd));

  job::Message m{};
  iovec data{&m, sizeof m};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr header{};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  ssize_t n;
  while ((n = ::recvmsg(job_ours.get(), &header, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  UniqueFd first_pidfd;
  if (n >= 0) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS || c->cmsg_len != CMSG_LEN(sizeof(int))) continue;
      int fd;
      std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
      first_pidfd.reset(fd);
    }
  }
  if (n == sizeof m && m.kind == job::Message::started) {
    return ChildProcess::in_job(static_cast<pid_t>(m.value), std::move(first_pidfd), std::move(pidfd),
                                std::move(job_ours));
  }
  job_ours.reset();  // a guardian that is still there ends what it may have started
  reap_now(pid);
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
      auto result = fork_and_exec(*job->prepared);
      lock.lock();
      job->result.emplace(std::move(result));
      cv_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Job*> queue_;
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
  if (!p.guardian.empty()) {
    p.guardian_storage = {std::string(job::kGuardianName), request.pty_slave_fd >= 0 ? "pty" : "pipes", p.path};
    for (auto* a : p.argv) {
      if (a != nullptr) p.guardian_storage.emplace_back(a);
    }
    for (auto& a : p.guardian_storage) p.guardian_argv.push_back(a.data());
    p.guardian_argv.push_back(nullptr);
  }
  return spawner().submit(p);
}

}  // namespace vellicor::os
