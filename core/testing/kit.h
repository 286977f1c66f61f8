#pragma once
// The test kit: what tests across the tree need beside the code they test. Test-only; link
// `vellicor_testing` and include this header (and `block_on.h` for tests that run tasks).
//
//   ScratchDir dir;                         a fresh folder (canonical path), removed with everything in
//                                           it when `dir` goes, read-only folders included
//   dir / "a" / "b.txt"                     a path inside it
//   ScopedEnv env("HOME", "/x");            sets (or, with std::nullopt, unsets) one environment
//                                           variable until `env` goes
//   write_file(path, text, 0600);           writes a file (parents created, mode set; throws on failure)
//   write_script(path, "echo hi\n");        an executable /bin/sh script
//   run_program({"sqlite3", db, sql});      runs a program (looked up on PATH), waits for it; gives its
//                                           exit code and stdout and stderr together
//   tree_contents(dir)                      every path below `dir` with its bytes, "(folder)" or
//                                           "-> target" (links are not followed): compare before/after
//   write_real_sign_ins(home)               canary sign-ins of the real agent programs in a home folder
//   run_program_with({"HOME=/h", "X"}, argv, input_file, "text")
//                                           run_program with HOME set, X unset and "text" on stdin
//   eventually([&] { return done; }, 5s);   polls a predicate until it holds or the time is up
//   Recorder<Event> rec; rec.record(e);     thread-safe list of what a callback saw;
//   rec.wait_for(3, 5s)                     waits until three items are in, gives what is there
//   Gate gate; gate.wait(60s)               holds threads until the test calls gate.open();
//   gate.wait_for_waiters(4, 60s)           waits until four threads wait at it
//   GateOpener opener(gate);                opens a shared gate on every way out of the test
//   sh_wait_for_file(dir / "go", dir)       a sh command that runs until the test writes that file
//                                           (or the folder goes)
//   block_on(runtime, task())               (block_on.h) runs a task to its end from a test body
//   peak_memory_growth([&] { work(); })     how far this process's resident memory rose above where it
//                                           stood before `work` ran, at its highest (bytes)
//
// Failures to set up (a folder that cannot be made, a file that cannot be written) throw: GoogleTest
// reports the exception as the test's failure.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vellicor::testing {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The descriptor is close-on-exec, so a child forked meanwhile by another thread cannot keep the file
// open for writing (which would make running a fresh script fail with "Text file busy").
void write_file(const std::filesystem::path& path, const std::string& content, mode_t mode = 0644);
void write_script(const std::filesystem::path& path, const std::string& body);
// A /bin/sh command that runs until `file` exists or `dir` is gone (the test ended without writing
// it): a child that stays until the test lets it end, however long the test takes to get there.
std::string sh_wait_for_file(const std::filesystem::path& file, const std::filesystem::path& dir);

struct ProgramRun {
  int exit_code = -1;  // 128 + signal for a killed program; -1 when it could not be started
  std::string output;  // standard output and standard error together
};
ProgramRun run_program(const std::vector<std::string>& argv);
// Runs a program that must succeed; a failure throws std::runtime_error with its output.
void run_or_throw(const std::vector<std::string>& argv);

// Every path below `dir`, relative to it: a file's bytes, "(folder)" for a folder, "-> target" for a
// symbolic link (not followed).
std::map<std::string, std::string> tree_contents(const std::filesystem::path& dir);

// A home folder as a user of the real agent programs has one: their sign-ins in ~/.claude and
// ~/.codex (canary bytes, owner-only), for tests that must leave them as they are.
void write_real_sign_ins(const std::filesystem::path& home);

// Runs a program with changes to the environment (NAME=VALUE sets, a bare NAME unsets) and `input` on
// its standard input (written to `input_file` first).
ProgramRun run_program_with(const std::vector<std::string>& env_changes, const std::vector<std::string>& argv,
                            const std::filesystem::path& input_file, const std::string& input = "");

template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Resets the kernel's high-water mark of this process's resident memory, runs `work` and reads the
// mark again. Memory other threads touch meanwhile counts too, so call it while nothing else runs.
std::size_t peak_memory_growth(const std::function<void()>& work);

template <typename T>
class Recorder {
 public:
  void record(T item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    changed_.notify_all();
  }

  std::vector<T> items() const {
    std::lock_guard lock(mutex_);
    return items_;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

  // Waits until at least `count` items are in or `timeout` passes; gives the items so far.
  std::vector<T> wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return items_.size() >= count; });
    return items_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<T> items_;
};

// Holds the threads that wait at it until it is opened, so a test decides when work goes on instead
// of guessing how long it takes. Every wait takes a bound that only catches a hang. Share it (a
// shared_ptr) with threads that may outlive the test's frame, and open it on every way out.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

  // Waits until the gate is open or `bound` passes; true when it was opened.
  bool wait(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    const bool opened = changed_.wait_for(lock, bound, [&] { return open_; });
    --waiting_;
    return opened;
  }

  // Waits until at least `count` threads wait at the gate or `bound` passes; true when they do.
  bool wait_for_waiters(std::size_t count, std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return waiting_ >= count; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool open_ = false;
  std::size_t waiting_ = 0;
};

// Opens a gate when it goes, so no thread is left waiting at it however the test ends.
class GateOpener {
 public:
  explicit GateOpener(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  ~GateOpener() { gate_->open(); }
  GateOpener(const GateOpener&) = delete;
  GateOpener& operator=(const GateOpener&) = delete;

 private:
  std::shared_ptr<Gate> gate_;
};

}  // namespace vellicor::testing
