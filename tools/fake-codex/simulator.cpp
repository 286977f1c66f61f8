/*
 * Runs a small JSON line server on two threads. The reader thread only moves lines from standard
 * input into a queue; the main thread takes them out, answers them, plays turns and sends the
 * sign-in notice, so output lines come from one thread and cannot mix. A turn calls back into the
 * same object through TurnHost, and its waits dispatch further requests while it plays. The
 * interrupted flag in answers_ is what makes those waits return early.
 */
#include "tools/fake-codex/simulator.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "tools/fake-codex/answers.h"
#include "tools/fake-codex/knobs.h"
#include "tools/fake-codex/turn_player.h"

namespace fake_codex {

namespace {

using nlohmann::json;

// The app-server's loop: a thread reads standard input, this one answers each line, plays the
// turns that turn/start queued, and completes a sign-in when it is due.
class Simulator final : public TurnHost {
 public:
  // Members are initialised in the order of their declaration, so knobs_ must stay declared before
  // answers_ and turn_script_, which are built from it.
  Simulator() : knobs_(Knobs::from_environment()), answers_(knobs_), turn_script_(turn_script(knobs_)) {
    if (knobs_.pid_file) std::ofstream(*knobs_.pid_file) << ::getpid() << "\n";
  }

  int run() {
    // Detached because a thread blocked on std::cin cannot be told to stop, and joining it would
    // hold up the exit.
    std::thread([this] { read_stdin(); }).detach();
    for (;;) {
      auto line = next_line(std::nullopt);
      if (!line) return 0;
      dispatch(*line);
      // dispatch can queue another turn while one plays, so the queue is checked again after each
      // turn: two turn/start requests in a row play one after the other.
      while (!queued_turns_.empty()) {
        const Turn turn = queued_turns_.front();
        queued_turns_.pop_front();
        // An interrupt that came before this turn began must not end it.
        answers_.interrupted = false;
        play_turn(turn_script_, turn, *this);
      }
    }
  }

  // TurnHost
  void write_line(const std::string& line) override {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  void write_error_line(const std::string& line) override {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
  // Answered ids are kept for good, so an answer that arrived before the script got to its await
  // line counts at once. The id is compared as JSON text, so a string id includes its quotes.
  void await_answer(const std::string& id) override {
    while (!answered_.contains(id) && !answers_.interrupted) answer_next();
  }
  // Sleeps while still answering what arrives.
  void pause(std::chrono::milliseconds d) override {
    const auto until = Clock::now() + d;
    while (Clock::now() < until && !answers_.interrupted) {
      auto next = next_line(until);
      if (next) {
        dispatch(*next);
      } else if (!timed_out_) {
        // No line and no timeout means that the input has ended, so there is nobody left to play
        // for.
        exit_now(0);
      }
    }
  }
  void hang() override {
    while (!answers_.interrupted) answer_next();
  }
  bool poll() override {
    for (;;) {
      std::string line;
      {
        // The lock covers only the queue access and is released before dispatch, so the reader can
        // go on storing lines meanwhile. The end of input is reported only once the queue is
        // empty.
        std::lock_guard lock(m_);
        if (lines_.empty()) return !eof_;
        line = std::move(lines_.front());
        lines_.pop_front();
      }
      dispatch(line);
    }
  }
  bool interrupted() const override { return answers_.interrupted; }
  const std::string& thread_id() const override { return answers_.thread_id(); }
  const std::string& cwd() const override { return answers_.cwd(); }
  [[noreturn]] void exit_now(int code) override {
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit runs no destructors, which matters while the reader thread still uses this object. It
    // need not flush stdio either, hence the two flushes before it.
    std::_Exit(code);
  }

 private:
  void read_stdin() {
    std::string line;
    while (std::getline(std::cin, line)) {
      std::lock_guard lock(m_);
      lines_.push_back(line);
      cv_.notify_all();
    }
    std::lock_guard lock(m_);
    eof_ = true;
    cv_.notify_all();
  }

  // The next input line, running due timed events meanwhile; nullopt at the end of the input, or
  // when `until` passed first (then `timed_out_` is set).
  std::optional<std::string> next_line(std::optional<Clock::time_point> until) {
    timed_out_ = false;
    for (;;) {
      // Called without the lock, as it may write to standard output. Each wake-up, even a spurious
      // one, comes back here and checks everything afresh.
      run_due_events();
      std::unique_lock lock(m_);
      // Looked at before eof_, so lines that came just before the end of input are still handed
      // out.
      if (!lines_.empty()) {
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        return line;
      }
      if (eof_) return std::nullopt;
      auto wake = until.value_or(Clock::time_point::max());
      // Wakes at the earlier of the two times: with a pause of 1000 ms and a sign-in due in 200
      // ms, it wakes after 200 ms, sends the notice and waits on for the rest.
      if (const auto login = answers_.login_due(); login && *login < wake) wake = *login;
      if (wake == Clock::time_point::max()) {
        cv_.wait(lock);
      } else {
        cv_.wait_until(lock, wake);
      }
      // A line that arrived right at the deadline goes first. Otherwise a sign-in due by now is
      // sent before the timeout is reported.
      if (until && Clock::now() >= *until && lines_.empty()) {
        lock.unlock();
        run_due_events();
        timed_out_ = true;
        return std::nullopt;
      }
    }
  }

  // Answers the next line; the input's end ends the program.
  void answer_next() {
    auto next = next_line(std::nullopt);
    if (!next) exit_now(0);
    dispatch(*next);
  }

  void run_due_events() {
    if (auto completed = answers_.complete_login(Clock::now())) send(*completed);
  }

  void send(const json& message) { write_line(compact(message)); }

  void log(const std::string& line) {
    if (knobs_.log_path.empty()) return;
    // Opened and closed for each line, so the entry is written out before the line is acted on,
    // even if that ends the process.
    std::ofstream(knobs_.log_path, std::ios::app | std::ios::binary) << line << "\n";
  }

  void dispatch(const std::string& line) {
    log(line);
    // Parses without exceptions: malformed input gives a discarded value and is dropped after
    // being logged.
    json message = json::parse(line, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return;
    const bool has_method = message.contains("method") && message["method"].is_string();
    if (!has_method) {
      if (message.contains("id")) answered_.insert(compact(message["id"]));
      return;
    }
    if (!message.contains("id")) return;  // notifications need nothing
    const std::string method = message["method"];
    const json params = message.value("params", json());
    const json id = message["id"];
    // The knobs are tried in the order exit, silent, fail, so a method in several lists follows
    // the first. An entry without a code exits with 0.
    if (auto it = knobs_.exit_on.find(method); it != knobs_.exit_on.end()) exit_now(std::atoi(it->second.c_str()));
    if (knobs_.silent.contains(method)) {
      // The request gets no reply, but the turn still ends as interrupted.
      if (method == "turn/interrupt") answers_.interrupted = true;
      return;
    }
    if (auto it = knobs_.fail.find(method); it != knobs_.fail.end()) {
      json error = {{"code", -32000}};
      if (!it->second.empty()) error["message"] = it->second;
      send(json{{"error", error}, {"id", id}});
      return;
    }
    auto result = answers_.answer(method, params);
    if (!result) {
      send(json{{"error", {{"code", -32601}, {"message", "fake-codex does not know " + method}}}, {"id", id}});
      return;
    }
    send(json{{"id", id}, {"result", *result}});
    if (answers_.exit_after_answer()) exit_now(0);
    if (method == "turn/start") {
      std::string text;
      if (params.contains("input") && params["input"].is_array() && !params["input"].empty()) {
        text = params["input"][0].value("text", "");
      }
      // Only queued, because dispatch may be running inside play_turn. The reply above thus goes
      // out before the first line of the turn.
      queued_turns_.push_back({(*result)["turn"]["id"], text});
    }
  }

  const Knobs knobs_;
  Answers answers_;
  const std::string turn_script_;

  // Guards lines_ and eof_, the only members that both threads change; the rest belongs to the
  // main thread.
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
  bool eof_ = false;
  bool timed_out_ = false;

  std::set<std::string> answered_;  // ids (compact JSON) of our requests that were answered
  std::deque<Turn> queued_turns_;
};

}  // namespace

int run_app_server() { return Simulator().run(); }

}  // namespace fake_codex
