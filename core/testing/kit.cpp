/*
 * Gives tests scratch folders, temporary environment changes, file helpers, program runs and a
 * memory measurement. Folders and environment changes are undone by destructors, so they last as
 * long as their scope. Programs run with their standard output and error merged into one string,
 * and the variant with environment changes and input builds on the plain one by wrapping the
 * command in env and sh. Most setup failures throw, while a program's own failure shows in its
 * exit code.
 */
#include "core/testing/kit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "core/base/files.h"
#include "core/base/unique_fd.h"

extern char** environ;

namespace vellicor::testing {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it must be called before anything else can change it.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "vellicor-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp " + pattern);
  // mkdtemp has replaced the X's in place. Resolving symbolic links gives the form that programs
  // report for their working folder, so paths can be compared as text.
  path_ = fs::canonical(pattern);
}

ScratchDir::~ScratchDir() {
  // The error code overloads keep the destructor from throwing.
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (!ec) return;
  // A test may have left folders without write or search permission: give them back, then retry.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // chmod follows symbolic links, so links are skipped to keep the change inside the scratch
    // folder.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(path_.c_str(), 0700);
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // The old value is copied because the change below may invalidate the pointer. When there was
  // none, old_ stays empty and the destructor removes the variable.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

void write_file(const fs::path& path, const std::string& content, mode_t mode) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!fd) fail("open " + path.string());
  if (auto written = write_all(fd.get(), content); !written) {
    // The writer returns its error as a value, while fail reads errno.
    errno = written.error().value();
    fail("write " + path.string());
  }
  // The mode given to open() is masked by the umask and ignored for an existing file.
  if (::fchmod(fd.get(), mode) != 0 || !fd.close()) fail("chmod or close " + path.string());
}

void write_script(const fs::path& path, const std::string& body) { write_file(path, "#!/bin/sh\n" + body, 0755); }

// The loop also ends when the folder disappears, so a script that outlives its test does not poll
// forever. Both paths stand in single quotes and so must not contain one.
std::string sh_wait_for_file(const fs::path& file, const fs::path& dir) {
  return "until [ -e '" + file.string() + "' ] || [ ! -d '" + dir.string() + "' ]; do sleep 0.05; done";
}

ProgramRun run_program(const std::vector<std::string>& argv) {
  ProgramRun result;
  if (argv.empty()) return result;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return result;
  const UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The pipe was opened close-on-exec, but the copies made by dup2 are not, so the child keeps
  // just its standard streams.
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDERR_FILENO);
  std::vector<char*> args;
  // These pointers borrow from argv, which outlives the spawn; posix_spawnp does not modify the
  // strings.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Our copy of the write end must go before reading, or the loop below would never see the end of
  // the output.
  write_end.reset();
  if (spawned == 0) {
    char buf[4096];
    // The output is drained before waiting for the child, since a child blocked on a full pipe
    // would never exit. The end comes when the last process holding the write end closes it, which
    // can be later than the child's exit.
    for (;;) {
      const ssize_t n = ::read(read_end.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result.output.append(buf, static_cast<std::size_t>(n));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal follows the shell's convention, so signal 9 gives 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return result;
}

void run_or_throw(const std::vector<std::string>& argv) {
  auto run = run_program(argv);
  if (run.exit_code != 0) throw std::runtime_error(argv[0] + " failed: " + run.output);
}

void write_real_sign_ins(const fs::path& home) {
  // The lone 0xE9 byte makes this file invalid UTF-8, so code that reads or copies it has to cope
  // with raw bytes.
  write_file(home / ".claude/.credentials.json", "{\"claudeAiOauth\":{\"accessToken\":\"canary \xe9\"}}", 0600);
  write_file(home / ".codex/auth.json", "{\"OPENAI_API_KEY\":\"canary\"}\n", 0600);
}

ProgramRun run_program_with(const std::vector<std::string>& env_changes, const std::vector<std::string>& argv,
                            const fs::path& input_file, const std::string& input) {
  write_file(input_file, input);
  std::vector<std::string> command = {"env"};
  for (const auto& change : env_changes) {
    // Names without "=" are removals. They go in a first pass because env takes its options before
    // any assignment: {"A=1", "B"} becomes env -u B A=1.
    if (change.find('=') == std::string::npos) command.insert(command.end(), {"-u", change});
  }
  for (const auto& change : env_changes) {
    if (change.find('=') != std::string::npos) command.push_back(change);
  }
  // The file is named as an argument, never spliced into the shell's text.
  command.insert(command.end(), {"sh", "-c", "input=$1; shift; exec \"$@\" <\"$input\"", "sh", input_file.string()});
  command.insert(command.end(), argv.begin(), argv.end());
  return run_program(command);
}

std::map<std::string, std::string> tree_contents(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().lexically_relative(dir).string();
    // Links are tested first because is_directory follows them, and a link to a folder would
    // otherwise be recorded as a folder.
    if (it->is_symlink()) {
      out[relative] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[relative] = "(folder)";
    } else {
      out[relative] = read_file_or_empty(it->path());
    }
  }
  return out;
}

namespace {

// A "Vm…:" line of /proc/self/status, in bytes.
std::size_t status_bytes(std::string_view key) {
  const std::string status = read_file_or_empty("/proc/self/status");
  const std::size_t at = status.find(std::string(key) + ":");
  if (at == std::string::npos) throw std::runtime_error("no " + std::string(key) + " in /proc/self/status");
  // The kernel gives these values in kB and strtoull skips the padding before the number, so
  // "VmHWM: 2048 kB" gives 2097152.
  return std::strtoull(status.c_str() + at + key.size() + 1, nullptr, 10) * 1024;
}

}  // namespace

std::size_t peak_memory_growth(const std::function<void()>& work) {
  // "5" resets the high-water mark to the present resident size.
  UniqueFd clear(open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC));
  if (!clear || !write_all(clear.get(), "5")) fail("/proc/self/clear_refs");
  // Taken after the reset and right before the work, so memory already resident is not counted as
  // growth.
  const std::size_t before = status_bytes("VmRSS");
  work();
  const std::size_t peak = status_bytes("VmHWM");
  // The sizes are unsigned, so a peak below the starting size is reported as 0 instead of wrapping
  // round.
  return peak > before ? peak - before : 0;
}

}  // namespace vellicor::testing
