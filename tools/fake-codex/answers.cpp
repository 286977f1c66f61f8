/*
 * Answers app-server requests from the knobs and the stored sign-in, keeping thread, turn and
 * login state between calls. A login takes two steps: the request only sets a due time, and a
 * later complete_login call writes the account and returns the notification. The knobs are held by
 * reference and must outlive the object.
 */
#include "tools/fake-codex/answers.h"

#include "tools/fake-codex/auth.h"

namespace fake_codex {

using nlohmann::json;

// Invalid UTF-8 is replaced rather than making dump() throw.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::optional<json> Answers::answer(const std::string& method, const json& params) {
  if (method == "initialize") {
    json result = {{"userAgent", "fake-codex/0.1"}};
    // The knob wins over the real home, and "-" leaves the field out of the answer.
    const std::string home = knobs_.home.value_or(codex_home().value_or(""));
    if (home != "-") result["codexHome"] = home;
    return result;
  }
  if (method == "account/read") {
    json account = nullptr;
    // An account given by the knob hides whatever is stored on disk.
    if (knobs_.account) {
      account = json::parse(*knobs_.account, nullptr, false);
    } else if (auto recorded = read_account()) {
      account = *recorded;
    }
    return json{{"account", account}, {"requiresOpenaiAuth", true}};
  }
  if (method == "account/login/start") {
    if (knobs_.login == "complete") {
      login_due_ = Clock::now() + knobs_.login_delay;
    } else if (knobs_.login == "exit") {
      exit_after_answer_ = true;
    }
    json result = {{"loginId", "fake-login"}, {"type", "chatgpt"}};
    if (knobs_.auth_url != "-") result["authUrl"] = knobs_.auth_url;
    return result;
  }
  if (method == "account/logout") {
    remove_auth();
    return json::object();
  }
  if (method == "thread/start") {
    thread_id_ = knobs_.thread_id;
    cwd_ = params.value("cwd", "");
    return json{{"thread", {{"id", thread_id_}}}};
  }
  if (method == "turn/start") {
    return json{{"turn", {{"id", "turn-" + std::to_string(++turns_)}, {"status", "inProgress"}}}};
  }
  if (method == "turn/interrupt") {
    interrupted = true;
    return json::object();
  }
  return std::nullopt;
}

std::optional<json> Answers::complete_login(Clock::time_point now) {
  if (!login_due_ || now < *login_due_) return std::nullopt;
  // Cleared first, so one login is reported only once.
  login_due_.reset();
  write_auth(json{{"type", "chatgpt"}, {"planType", "plus"}});
  return json{{"method", "account/login/completed"},
              {"params", {{"error", nullptr}, {"loginId", "fake-login"}, {"success", true}}}};
}

}  // namespace fake_codex
