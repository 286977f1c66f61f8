// A stand-in for the program, for the test that kills it: owns two headless agents and two
// terminals, each running `os_probe agent <marker>` (which leaves a child in a group of its own, a
// setsid daemon and a child that ignores SIGTERM and SIGHUP behind), prints "ready" once all four
// have started theirs, then sleeps until killed.
//   job_owner_probe <marker>
#include <unistd.h>

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/adapters/proc/agent_process.h"
#include "core/terminal/registry.h"
#include "core/testing/block_on.h"

using vellicor::proc::AgentProcess;
using vellicor::proc::ProcessLine;
using vellicor::terminal::TerminalEvent;
using vellicor::terminal::TerminalOutput;
using vellicor::terminal::TerminalRegistry;
using vellicor::terminal::TerminalSpec;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string marker = argv[1];
  vellicor::async::Runtime rt(2);

  std::vector<AgentProcess> agents;
  for (int i = 0; i < 2; ++i) {
    vellicor::os::SpawnRequest command;
    command.program = VELLICOR_OS_PROBE;
    command.args = {"agent", marker};
    auto proc = AgentProcess::spawn(rt.executor(), command, {});
    if (!proc) return 1;
    const auto first =
        *vellicor::testing::block_on(rt, [](AgentProcess& p) -> asio::awaitable<std::optional<ProcessLine>> {
          co_return co_await p.lines.recv();
        }(*proc));
    if (!first || first->text != "ready") return 1;
    agents.push_back(std::move(*proc));
  }

  std::mutex m;
  std::condition_variable cv;
  std::set<std::string> ready;
  std::map<std::string, std::string> output;
  TerminalRegistry terminals;
  for (const char* id : {"one", "two"}) {
    TerminalSpec spec;
    spec.id = id;
    spec.program = VELLICOR_OS_PROBE;
    spec.args = {"agent", marker};
    auto opened = terminals.open(spec, [&](TerminalEvent event) {
      if (const auto* out = std::get_if<TerminalOutput>(&event)) {
        std::lock_guard lock(m);
        output[out->id] += out->data;
        if (output[out->id].find("ready") != std::string::npos) ready.insert(out->id);
        cv.notify_all();
      }
    });
    if (!opened) return 1;
  }
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return ready.size() == 2; });
  }
  std::cout << "ready" << std::endl;
  for (;;) ::pause();
}
