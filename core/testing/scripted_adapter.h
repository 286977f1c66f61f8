#pragma once
// Test-only: a scripted provider for the supervisor's tests and those of the layers above it: fixed
// identity, a sign-in state to report (after an optional gate), a program to run as its sign-in and
// terminal commands, and headless runs that the test ends by hand.

#include <asio/this_coro.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/adapters/adapter.h"
#include "core/async/channel.h"
#include "core/async/runtime.h"
#include "core/async/watch.h"

namespace vellicor::testing {

class ScriptedAdapter final : public adapters::Adapter {
 public:
  // What a headless run does with a stop request.
  struct RunScript {
    bool honour_stop = true;
    std::optional<std::int32_t> stop_code = 0;  // the exit code of a stopped run
    std::optional<std::uint32_t> pid = 4242;
    std::chrono::milliseconds stop_delay{0};  // from the stop request to the run's end
  };

  // "stop <id>" when a run sees its stop request, "end <id>" when a run ends, in order.
  std::vector<std::string> log() const {
    std::lock_guard lock(log_->m);
    return log_->lines;
  }

  ScriptedAdapter(std::string name, bool fake, std::string label = "Scripted")
      : name_(std::move(name)), label_(std::move(label)), fake_(fake) {}

  void set_status(records::ProfileStatus status) {
    std::lock_guard lock(m_);
    status_ = std::move(status);
  }
  void set_sign_in(adapters::CommandLine command) {
    std::lock_guard lock(m_);
    sign_in_ = std::move(command);
  }
  void set_terminal(adapters::CommandLine command) {
    std::lock_guard lock(m_);
    terminal_ = std::move(command);
  }
  void set_start_error(std::optional<std::string> error) {
    std::lock_guard lock(m_);
    start_error_ = std::move(error);
  }
  void set_run(RunScript script) {
    std::lock_guard lock(m_);
    run_ = script;
  }
  // Status checks wait until `open_checks` while the gate is closed.
  void close_checks() {
    std::lock_guard lock(m_);
    checks_open_ = false;
  }
  void open_checks() {
    std::lock_guard lock(m_);
    checks_open_ = true;
  }
  int checks() const { return checks_; }
  // Checks begun and not yet ended, whether they answered or were called off.
  int checks_under_way() const { return checks_under_way_->load(); }

  std::vector<adapters::TerminalLaunch> terminal_launches() const {
    std::lock_guard lock(m_);
    return terminal_launches_;
  }
  // What each headless start received that the tests look at.
  struct Launch {
    std::string session_id;
    std::filesystem::path cwd;
    std::filesystem::path session_dir;
    std::string hook_base;
    std::string hook_token;
  };
  std::vector<Launch> launches() const {
    std::lock_guard lock(m_);
    return launches_;
  }
  // Ends the latest run of the session with `code` (none: without an exit code).
  void end_run(const std::string& session_id, std::optional<std::int32_t> code) {
    std::lock_guard lock(m_);
    if (auto found = ends_.find(session_id); found != ends_.end()) found->second.send(code);
  }

  std::expected<adapters::CommandLine, adapters::AdapterError> terminal_command(
      const adapters::TerminalLaunch& launch) const override {
    std::lock_guard lock(m_);
    terminal_launches_.push_back(launch);
    if (!terminal_) return std::unexpected(adapters::AdapterError{"not scripted"});
    return *terminal_;
  }
  adapters::CommandLine sign_in_command() const override {
    std::lock_guard lock(m_);
    return sign_in_;
  }
  std::string_view name() const override { return name_; }
  std::string_view label() const override { return label_; }
  bool is_fake() const override { return fake_; }
  asio::awaitable<records::ProfileStatus> check_status(records::LoginProfile) const override {
    ++checks_;
    // Counted down when the check's frame goes, which a check that is called off does too.
    struct UnderWay {
      std::shared_ptr<std::atomic<int>> count;
      explicit UnderWay(std::shared_ptr<std::atomic<int>> c) : count(std::move(c)) { ++*count; }
      ~UnderWay() { --*count; }
    } under_way(checks_under_way_);
    for (;;) {
      {
        std::lock_guard lock(m_);
        if (checks_open_) co_return status_;
      }
      co_await async::sleep_for(std::chrono::milliseconds(5));
    }
  }
  asio::awaitable<std::expected<adapters::SignInStart, adapters::AdapterError>> sign_in(
      records::LoginProfile, std::optional<records::EventSender>) const override {
    co_return std::unexpected(adapters::AdapterError{"not scripted"});
  }
  asio::awaitable<std::expected<void, adapters::AdapterError>> sign_out(records::LoginProfile) const override {
    co_return std::unexpected(adapters::AdapterError{"not scripted"});
  }
  asio::awaitable<std::expected<adapters::SessionHandle, adapters::AdapterError>> start_session(
      adapters::SessionLaunch launch) const override {
    RunScript script;
    auto [input_tx, input_rx] = async::unbounded_channel<std::string>();
    auto [stop_tx, stop_rx] = async::watch_channel(false);
    auto [end_tx, end_rx] = async::unbounded_channel<std::optional<std::int32_t>>();
    {
      std::lock_guard lock(m_);
      if (start_error_) co_return std::unexpected(adapters::AdapterError{*start_error_});
      script = run_;
      launches_.push_back({launch.spec.id, launch.cwd, launch.session_dir, launch.hook_base, launch.hook_token});
      ends_.insert_or_assign(launch.spec.id, end_tx);
    }
    const async::Executor executor = co_await asio::this_coro::executor;
    // An agent that ignores the stop still holds its receiver.
    std::optional<async::WatchReceiver<bool>> ignored_stop;
    if (script.honour_stop) {
      async::spawn(executor, forward_stop(std::move(stop_rx), end_tx, script, log_, launch.spec.id));
    } else {
      ignored_stop.emplace(std::move(stop_rx));
    }
    adapters::SessionHandle handle{.pid = script.pid,
                                   .input = std::move(input_tx),
                                   .stop = std::move(stop_tx),
                                   .task = async::spawn(executor, run(std::move(end_rx), std::move(input_rx),
                                                                      std::move(ignored_stop), log_, launch.spec.id))};
    co_return handle;
  }

 private:
  struct Log {
    std::mutex m;
    std::vector<std::string> lines;
    void add(std::string line) {
      std::lock_guard lock(m);
      lines.push_back(std::move(line));
    }
  };

  static asio::awaitable<void> forward_stop(async::WatchReceiver<bool> stop,
                                            async::Sender<std::optional<std::int32_t>> end, RunScript script,
                                            std::shared_ptr<Log> log, std::string id) {
    for (;;) {
      const bool changed = co_await stop.changed();
      if (!changed) co_return;
      if (stop.borrow_and_update()) {
        log->add("stop " + id);
        if (script.stop_delay.count() > 0) co_await async::sleep_for(script.stop_delay);
        end.send(script.stop_code);
        co_return;
      }
    }
  }
  static asio::awaitable<std::optional<std::int32_t>> run(
      async::Receiver<std::optional<std::int32_t>> end, [[maybe_unused]] async::Receiver<std::string> input,
      [[maybe_unused]] std::optional<async::WatchReceiver<bool>> ignored_stop, std::shared_ptr<Log> log,
      std::string id) {
    std::optional<std::optional<std::int32_t>> code = co_await end.recv();
    log->add("end " + id);
    co_return code ? *code : std::nullopt;
  }

  std::string name_;
  std::string label_;
  bool fake_;
  mutable std::mutex m_;
  records::ProfileStatus status_ = records::ProfileStatus::signed_in("oauth", std::nullopt);
  bool checks_open_ = true;
  adapters::CommandLine sign_in_{"/bin/true", {}};
  std::optional<adapters::CommandLine> terminal_;
  std::optional<std::string> start_error_;
  RunScript run_;
  mutable std::vector<adapters::TerminalLaunch> terminal_launches_;
  mutable std::vector<Launch> launches_;
  mutable std::map<std::string, async::Sender<std::optional<std::int32_t>>> ends_;
  mutable std::atomic<int> checks_{0};
  std::shared_ptr<std::atomic<int>> checks_under_way_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<Log> log_ = std::make_shared<Log>();
};

}  // namespace vellicor::testing
