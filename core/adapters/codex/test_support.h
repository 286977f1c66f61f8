#pragma once
// Helpers for the Codex tests: a scratch profile, the fake-codex simulator and its knobs, and
// running a task to its end from the test thread.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/async/runtime.h"
#include "core/os/test_helpers.h"
#include "core/programs/test_support.h"
#include "core/records/profile.h"

namespace vellicor::codex_testing {

using os::testing::eventually;
using vellicor::testing::ScopedEnv;
using vellicor::testing::ScratchDir;

inline std::filesystem::path fake_codex_program() { return VELLICOR_FAKE_CODEX; }

// A Codex profile in a scratch data folder, with fake-codex's log and pid files beside it.
struct CodexScratch {
  ScratchDir dir;
  LoginProfile profile{"codex-0a1b2c3d", "codex", "Work", dir.path() / "profiles" / "codex-0a1b2c3d"};
  std::filesystem::path log = dir / "fake.log";
  std::filesystem::path pid_file = dir / "fake.pid";
  ScopedEnv log_env{"VELLICOR_FAKE_CODEX_LOG", log.string()};
  ScopedEnv pid_env{"VELLICOR_FAKE_CODEX_PID_FILE", pid_file.string()};

  std::filesystem::path codex_home() const { return profile.dir / "codex"; }

  // Every line the simulator received, in order.
  std::vector<std::string> received() const {
    std::vector<std::string> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  // The simulator's process id once it has written it.
  std::optional<pid_t> fake_pid() const {
    std::ifstream in(pid_file);
    pid_t pid = 0;
    if (in >> pid) return pid;
    return std::nullopt;
  }

  // A turn script for the simulator.
  std::filesystem::path script(const std::string& text) {
    const auto path = dir / ("script-" + std::to_string(++scripts_) + ".txt");
    std::ofstream(path) << text;
    return path;
  }

 private:
  int scripts_ = 0;
};

// True when the process has ended (absent, or a zombie waiting to be reaped).
inline bool process_ended(pid_t pid) {
  auto state = os::testing::proc_state(pid);
  return !state || state->state == 'Z' || state->state == 'X';
}

// Runs `task` on `rt` and waits for its result on the test thread.
template <typename T>
T run(async::Runtime& rt, asio::awaitable<T> task) {
  auto handle = async::spawn(rt, std::move(task));
  auto result = handle.join_blocking();
  if (!result) throw std::runtime_error("task failed");
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace vellicor::codex_testing
