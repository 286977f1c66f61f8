#pragma once
// The app-server's answers to requests, apart from playing turns (turn_player.h): initialize, the
// account methods, thread/start, turn/start and turn/interrupt, with the state they keep.

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/fake-codex/knobs.h"

namespace fake_codex {

using Clock = std::chrono::steady_clock;

// One JSON line as the app-server writes it.
std::string compact(const nlohmann::json& value);

class Answers {
 public:
  explicit Answers(const Knobs& knobs) : knobs_(knobs) {}

  // The result of `method`, nullopt for a method fake-codex does not know.
  std::optional<nlohmann::json> answer(const std::string& method, const nlohmann::json& params);

  // When a sign-in started by account/login/start completes, if one is under way.
  std::optional<Clock::time_point> login_due() const { return login_due_; }
  // Once it is due: the sign-in is written and this is the notification to send; nullopt before.
  std::optional<nlohmann::json> complete_login(Clock::time_point now);

  // account/login/start asked the app-server to exit once it has answered.
  bool exit_after_answer() const { return exit_after_answer_; }

  bool interrupted = false;  // turn/interrupt arrived for the turn being played
  const std::string& thread_id() const { return thread_id_; }
  const std::string& cwd() const { return cwd_; }

 private:
  const Knobs& knobs_;
  std::optional<Clock::time_point> login_due_;
  bool exit_after_answer_ = false;
  std::string thread_id_ = "thread-1";
  std::string cwd_;
  int turns_ = 0;
};

}  // namespace fake_codex
