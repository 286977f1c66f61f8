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

#include "core/adapters/adapter.h"
#include "core/approvals/registry.h"
#include "core/async/runtime.h"
#include "core/output/output_log.h"
#include "core/records/profile.h"
#include "core/testing/block_on.h"
#include "core/testing/kit.h"
#include "core/testing/processes.h"

namespace vellicor::codex {

using vellicor::testing::eventually;
using vellicor::testing::process_ended;
using vellicor::testing::ScopedEnv;
using vellicor::testing::ScratchDir;

inline std::filesystem::path fake_codex_program() { return VELLICOR_FAKE_CODEX; }

// A Codex profile in a scratch data folder, with fake-codex's log and pid files beside it.
struct CodexScratch {
  ScratchDir dir;
  records::LoginProfile profile{"codex-0a1b2c3d", "codex", "Work", dir.path() / "profiles" / "codex-0a1b2c3d"};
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

// What a headless start of agent "Ada" (session "s1", project "p1") in the scratch folder receives.
inline adapters::SessionLaunch make_launch(const CodexScratch& s, proc::StatusSender status,
                                           std::shared_ptr<approvals::ApprovalRegistry> approvals = nullptr,
                                           std::shared_ptr<output::OutputLog> output = nullptr) {
  records::SessionSpec spec;
  spec.id = "s1";
  spec.name = "Ada";
  spec.provider = "fake-codex";
  spec.project_id = "p1";
  return adapters::SessionLaunch{
      .spec = std::move(spec),
      .profile = s.profile,
      .project_name = "Apollo",
      .cwd = s.dir.path(),
      .session_dir = s.dir / "sessions" / "s1",
      .brain_mcp = "/opt/brenmoor/vellicor-brain-mcp",
      .brain_db = s.dir / "brain.sqlite",
      .hook_base = "http://127.0.0.1:1",
      .hook_token = std::string(64, 'a'),
      .status = std::move(status),
      .approvals = std::move(approvals),
      .output = std::move(output),
      .events = std::nullopt,
  };
}

// Runs `task` on `rt` and gives its result on the test thread; throws when it failed or hung.
template <typename T>
T run(async::Runtime& rt, asio::awaitable<T> task) {
  auto result = vellicor::testing::block_on(rt, std::move(task));
  if (!result) throw std::runtime_error("task failed");
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace vellicor::codex
