#include "tools/fake-codex/simulator.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace fake_codex {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string env_or(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : fallback;
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// "a=x,b,c=y" -> {a: x, b: "", c: y}
std::map<std::string, std::string> method_list(const char* name) {
  std::map<std::string, std::string> out;
  std::stringstream in(env_or(name, ""));
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item.empty()) continue;
    const auto eq = item.find('=');
    if (eq == std::string::npos) {
      out[item] = "";
    } else {
      out[item.substr(0, eq)] = item.substr(eq + 1);
    }
  }
  return out;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
}

// JSON string content without the quotes.
std::string json_content(const std::string& text) {
  const std::string quoted = compact(json(text));
  return quoted.substr(1, quoted.size() - 2);
}

const char* kDefaultTurn = R"(# The built-in turn.
send {"method":"turn/started","params":{"threadId":"$THREAD","turn":{"id":"$TURN","status":"inProgress"}}}
send {"method":"item/agentMessage/delta","params":{"itemId":"msg-$TURN","delta":"Simulated Codex here. "}}
send {"method":"item/agentMessage/delta","params":{"itemId":"msg-$TURN","delta":"You said: $TEXT\nLet me run a command."}}
send {"method":"item/agentMessage/delta","params":{"itemId":"msg-$TURN","delta":"\n"}}
send {"method":"item/started","params":{"item":{"command":"echo simulated","id":"cmd-$TURN","status":"inProgress","type":"commandExecution"}}}
send {"id":"approve-$TURN","method":"item/commandExecution/requestApproval","params":{"command":"echo simulated","cwd":"$CWD","itemId":"cmd-$TURN","reason":"The simulator wants to run a harmless command.","threadId":"$THREAD","turnId":"$TURN"}}
await "approve-$TURN"
sleep 200
send {"method":"item/completed","params":{"item":{"aggregatedOutput":"simulated\n","command":"echo simulated","exitCode":0,"id":"cmd-$TURN","status":"completed","type":"commandExecution"}}}
send {"id":"edit-$TURN","method":"item/fileChange/requestApproval","params":{"cwd":"$CWD","itemId":"edit-$TURN","reason":"Add a line to NOTES.md","threadId":"$THREAD","turnId":"$TURN"}}
await "edit-$TURN"
send {"method":"item/completed","params":{"item":{"changes":[{"kind":"update","path":"NOTES.md"}],"id":"edit-$TURN","status":"completed","type":"fileChange"}}}
send {"id":"ask-$TURN","method":"item/tool/requestUserInput","params":{"cwd":"$CWD","itemId":"ask-$TURN","questions":[{"header":"Next step","id":"next","question":"What should the simulator do next?"}],"threadId":"$THREAD","turnId":"$TURN"}}
await "ask-$TURN"
send {"method":"item/completed","params":{"item":{"id":"done-$TURN","text":"All done.","type":"agentMessage"}}}
send {"method":"turn/completed","params":{"threadId":"$THREAD","turn":{"id":"$TURN","status":"completed"}}}
)";

class Simulator {
 public:
  Simulator()
      : fail_(method_list("VELLICOR_FAKE_CODEX_FAIL")),
        silent_(method_list("VELLICOR_FAKE_CODEX_SILENT")),
        exit_on_(method_list("VELLICOR_FAKE_CODEX_EXIT")),
        log_path_(env_or("VELLICOR_FAKE_CODEX_LOG", "")) {
    if (auto pid_file = env("VELLICOR_FAKE_CODEX_PID_FILE")) {
      std::ofstream(*pid_file) << ::getpid() << "\n";
    }
    turn_script_ = kDefaultTurn;
    if (auto script = env("VELLICOR_FAKE_CODEX_SCRIPT")) {
      std::ifstream in(*script);
      std::stringstream all;
      all << in.rdbuf();
      turn_script_ = all.str();
    }
  }

  int run() {
    std::thread([this] { read_stdin(); }).detach();
    for (;;) {
      auto line = next_line(std::nullopt);
      if (!line) return 0;
      dispatch(*line);
      while (!queued_turns_.empty()) {
        auto turn = queued_turns_.front();
        queued_turns_.pop_front();
        play_turn(turn);
      }
    }
  }

 private:
  struct Turn {
    std::string id;
    std::string text;
  };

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
      run_due_events();
      std::unique_lock lock(m_);
      if (!lines_.empty()) {
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        return line;
      }
      if (eof_) return std::nullopt;
      auto wake = until.value_or(Clock::time_point::max());
      if (login_due_ && *login_due_ < wake) wake = *login_due_;
      if (wake == Clock::time_point::max()) {
        cv_.wait(lock);
      } else {
        cv_.wait_until(lock, wake);
      }
      if (until && Clock::now() >= *until && lines_.empty()) {
        lock.unlock();
        run_due_events();
        timed_out_ = true;
        return std::nullopt;
      }
    }
  }

  void run_due_events() {
    if (login_due_ && Clock::now() >= *login_due_) {
      login_due_.reset();
      write_auth(json{{"type", "chatgpt"}, {"planType", "plus"}});
      send(json{{"method", "account/login/completed"},
                {"params", {{"error", nullptr}, {"loginId", "fake-login"}, {"success", true}}}});
    }
  }

  void write_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  void send(const json& message) { write_line(compact(message)); }

  [[noreturn]] void exit_now(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
  }

  void log(const std::string& line) {
    if (log_path_.empty()) return;
    std::ofstream(log_path_, std::ios::app | std::ios::binary) << line << "\n";
  }

  void dispatch(const std::string& line) {
    log(line);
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
    if (auto it = exit_on_.find(method); it != exit_on_.end()) exit_now(std::atoi(it->second.c_str()));
    if (silent_.contains(method)) {
      if (method == "turn/interrupt") interrupted_ = true;
      return;
    }
    if (auto it = fail_.find(method); it != fail_.end()) {
      json error = {{"code", -32000}};
      if (!it->second.empty()) error["message"] = it->second;
      send(json{{"error", error}, {"id", id}});
      return;
    }
    auto result = answer(method, params);
    if (!result) {
      send(json{{"error", {{"code", -32601}, {"message", "fake-codex does not know " + method}}}, {"id", id}});
      return;
    }
    send(json{{"id", id}, {"result", *result}});
    if (exit_after_answer_) exit_now(0);
    if (method == "turn/start") {
      std::string text;
      if (params.contains("input") && params["input"].is_array() && !params["input"].empty()) {
        text = params["input"][0].value("text", "");
      }
      queued_turns_.push_back({(*result)["turn"]["id"], text});
    }
  }

  std::optional<json> answer(const std::string& method, const json& params) {
    if (method == "initialize") {
      json result = {{"userAgent", "fake-codex/0.1"}};
      const std::string home = env_or("VELLICOR_FAKE_CODEX_HOME", codex_home());
      if (home != "-") result["codexHome"] = home;
      return result;
    }
    if (method == "account/read") {
      json account = nullptr;
      if (auto forced = env("VELLICOR_FAKE_CODEX_ACCOUNT")) {
        account = json::parse(*forced, nullptr, false);
      } else if (auto auth = read_auth()) {
        account = *auth;
      }
      return json{{"account", account}, {"requiresOpenaiAuth", true}};
    }
    if (method == "account/login/start") {
      const std::string then = env_or("VELLICOR_FAKE_CODEX_LOGIN", "complete");
      if (then == "complete") {
        login_due_ =
            Clock::now() + std::chrono::milliseconds(std::atoi(env_or("VELLICOR_FAKE_CODEX_LOGIN_MS", "200").c_str()));
      } else if (then == "exit") {
        exit_after_answer_ = true;
      }
      json result = {{"loginId", "fake-login"}, {"type", "chatgpt"}};
      if (env_or("VELLICOR_FAKE_CODEX_AUTH_URL", "") != "-") {
        result["authUrl"] =
            env_or("VELLICOR_FAKE_CODEX_AUTH_URL", "http://127.0.0.1:1455/fake-codex/authorize?state=fake");
      }
      return result;
    }
    if (method == "account/logout") {
      std::error_code ec;
      std::filesystem::remove(std::filesystem::path(codex_home()) / "auth.json", ec);
      return json::object();
    }
    if (method == "thread/start") {
      thread_id_ = env_or("VELLICOR_FAKE_CODEX_THREAD_ID", "thread-1");
      cwd_ = params.value("cwd", "");
      return json{{"thread", {{"id", thread_id_}}}};
    }
    if (method == "turn/start") {
      return json{{"turn", {{"id", "turn-" + std::to_string(++turns_)}, {"status", "inProgress"}}}};
    }
    if (method == "turn/interrupt") {
      interrupted_ = true;
      return json::object();
    }
    return std::nullopt;
  }

  void play_turn(const Turn& turn) {
    interrupted_ = false;
    std::stringstream script(turn_script_);
    std::string line;
    while (std::getline(script, line)) {
      if (interrupted_) break;
      if (line.empty() || line[0] == '#') continue;
      replace_all(line, "$THREAD", thread_id_);
      replace_all(line, "$TURN", turn.id);
      replace_all(line, "$CWD", json_content(cwd_));
      replace_all(line, "$TEXT", json_content(turn.text));
      const auto space = line.find(' ');
      const std::string command = line.substr(0, space);
      const std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
      if (command == "send") {
        write_line(arg);
      } else if (command == "stderr") {
        std::fprintf(stderr, "%s\n", arg.c_str());
        std::fflush(stderr);
      } else if (command == "await") {
        while (!answered_.contains(arg) && !interrupted_) {
          auto next = next_line(std::nullopt);
          if (!next) exit_now(0);
          dispatch(*next);
        }
      } else if (command == "sleep") {
        pause(std::chrono::milliseconds(std::atoi(arg.c_str())));
      } else if (command == "hang") {
        while (!interrupted_) {
          auto next = next_line(std::nullopt);
          if (!next) exit_now(0);
          dispatch(*next);
        }
      } else if (command == "exit") {
        exit_now(std::atoi(arg.c_str()));
      }
    }
    if (interrupted_) {
      send(json{{"method", "turn/completed"},
                {"params", {{"threadId", thread_id_}, {"turn", {{"id", turn.id}, {"status", "interrupted"}}}}}});
    }
  }

  // Sleeps while still answering what arrives.
  void pause(std::chrono::milliseconds d) {
    const auto until = Clock::now() + d;
    while (Clock::now() < until && !interrupted_) {
      auto next = next_line(until);
      if (next) {
        dispatch(*next);
      } else if (!timed_out_) {
        exit_now(0);
      }
    }
  }

  std::optional<json> read_auth() {
    std::ifstream in(std::filesystem::path(codex_home()) / "auth.json");
    if (!in) return std::nullopt;
    std::stringstream all;
    all << in.rdbuf();
    json auth = json::parse(all.str(), nullptr, false);
    if (auth.is_discarded() || !auth.is_object()) return json{{"type", "chatgpt"}};
    json account = {{"type", auth.value("type", "chatgpt")}};
    if (auth.contains("planType")) account["planType"] = auth["planType"];
    return account;
  }

  void write_auth(const json& auth) {
    std::filesystem::create_directories(codex_home());
    std::ofstream(std::filesystem::path(codex_home()) / "auth.json") << compact(auth) << "\n";
  }

  std::map<std::string, std::string> fail_;
  std::map<std::string, std::string> silent_;
  std::map<std::string, std::string> exit_on_;
  std::string log_path_;
  std::string turn_script_;

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
  bool eof_ = false;
  bool timed_out_ = false;

  std::set<std::string> answered_;  // ids (compact JSON) of our requests that were answered
  std::deque<Turn> queued_turns_;
  std::optional<Clock::time_point> login_due_;
  bool exit_after_answer_ = false;
  bool interrupted_ = false;
  std::string thread_id_ = "thread-1";
  std::string cwd_;
  int turns_ = 0;
};

}  // namespace

std::string codex_home() {
  if (auto home = env("CODEX_HOME")) return *home;
  return env_or("HOME", ".") + "/.codex";
}

int run_app_server() { return Simulator().run(); }

}  // namespace fake_codex
