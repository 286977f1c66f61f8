/*
 * Plays a headless session: it prints an init event, then answers each user line from standard
 * input with a scripted turn of JSON events. run_print_mode owns the input loop and run_turn
 * decides what a turn emits, steered by the knobs. Events go out through emit; a tool that needs
 * approval passes through ask_permission, which may block on an HTTP hook. Turns run one after
 * another, so a later input line waits until the current turn ends.
 */
#include "tools/fake-claude/print_mode.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "core/base/files.h"
#include "core/base/json.h"
#include "tools/fake-claude/hook_client.h"
#include "tools/fake-claude/knobs.h"

namespace fake_claude {

namespace {

using vellicor::Json;

// Fixed for every run, and shared by the init event, the result lines and the hook requests.
constexpr const char* kSessionId = "00000000-0000-4000-8000-00000000fa4e";

// std::endl flushes after each event, so a reader on a pipe sees it at once, even when the turn
// then hangs.
void emit(const Json& event) { std::cout << vellicor::dump_compact(event) << std::endl; }

void emit_text(const std::string& text) {
  emit({{"type", "assistant"},
        {"message", {{"role", "assistant"}, {"content", Json::array({{{"type", "text"}, {"text", text}}})}}}});
}

void emit_tool_use(const std::string& id, const std::string& name, const Json& input) {
  emit({{"type", "assistant"},
        {"message",
         {{"role", "assistant"},
          {"content", Json::array({{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}}})}}}});
}

void emit_tool_result(const std::string& id, const std::string& content, bool is_error) {
  emit({{"type", "user"},
        {"message",
         {{"role", "user"},
          {"content",
           Json::array(
               {{{"type", "tool_result"}, {"tool_use_id", id}, {"content", content}, {"is_error", is_error}}})}}}});
}

void emit_result(bool is_error, const std::string& text) {
  emit({{"type", "result"},
        {"subtype", is_error ? "error_during_execution" : "success"},
        {"is_error", is_error},
        {"result", text},
        {"num_turns", 1},
        {"session_id", kSessionId}});
}

// A final "*" makes the rest a prefix: "mcp__vellicor__*" matches "mcp__vellicor__brain_context",
// and "*" alone matches every tool. A star elsewhere has no special meaning, so "Bash(git *)" is
// compared as a whole and does not match "Bash".
bool pre_allowed(const std::string& tool, const std::vector<std::string>& patterns) {
  for (const auto& p : patterns) {
    if (p.ends_with('*') ? tool.starts_with(p.substr(0, p.size() - 1)) : tool == p) return true;
  }
  return false;
}

// Denied unless set otherwise. The message is used only for a denial, where it becomes the text of
// the error result.
struct Verdict {
  bool allowed = false;
  std::string message;
};

// Asks the PermissionRequest hook of the settings file, as Claude Code does before a tool runs.
Verdict ask_permission(const PrintOptions& options, const std::string& tool, const Json& input) {
  // A matching pattern settles the matter without contacting the hook. After this, every failure
  // on the way to an answer is a denial whose message tells which step failed.
  if (pre_allowed(tool, options.allowed_tools)) return {true, {}};
  const auto hook = options.settings.empty() ? std::nullopt : read_hook(options.settings, "PermissionRequest");
  if (!hook) return {false, "Permission to use " + tool + " was not granted (no permission hook)."};
  std::error_code ec;
  const Json request = {{"hook_event_name", "PermissionRequest"},
                        {"session_id", kSessionId},
                        {"cwd", std::filesystem::current_path(ec).native()},
                        {"permission_mode", "default"},
                        {"tool_name", tool},
                        {"tool_input", input}};
  auto reply = post_hook(*hook, request);
  if (!reply) return {false, "Permission hook failed: " + reply.error()};
  if (reply->status != 200) return {false, "Permission hook failed: HTTP " + std::to_string(reply->status)};
  auto body = vellicor::parse_strict(reply->body);
  if (!body) return {false, "Permission hook answered no JSON"};
  try {
    // A missing decision becomes an empty object and so ends as "Permission denied.". A body that
    // is not an object, or a "behavior" that is not a string, throws and is caught below.
    const Json decision = body->value("/hookSpecificOutput/decision"_json_pointer, Json::object());
    if (decision.value("behavior", "") == "allow") return {true, {}};
    return {false, decision.value("message", "Permission denied.")};
  } catch (const Json::exception&) {
    return {false, "Permission hook answered an unreadable decision"};
  }
}

// A plain child in our process group that inherits everything, as a tool run by the agent would.
void spawn_grandchild(const std::string& pid_file) {
  pid_t pid = -1;
  char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
  // Null file actions and attributes leave the child with our streams and process group. Nobody
  // waits for it here, so it can outlive us. If the start fails, -1 is written to the file instead
  // of a pid.
  if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0) pid = -1;
  std::ofstream(pid_file) << pid;
}

// Accepts content as a plain string or as an array of items. Text items are joined without a
// separator, so "ab" and "cd" give "abcd"; other items are skipped, and content of another kind
// gives an empty string.
std::string message_text(const Json& line) {
  const auto pointer = "/message/content"_json_pointer;
  const Json content = line.contains(pointer) ? line.at(pointer) : Json();
  if (content.is_string()) return content.get<std::string>();
  std::string text;
  if (content.is_array()) {
    for (const auto& item : content) {
      if (item.is_object() && item.value("type", "") == "text" && item.contains("text") && item["text"].is_string()) {
        text += item["text"].get<std::string>();
      }
    }
  }
  return text;
}

// One turn: text, a brain tool call (pre-allowed), an optional Bash call that needs permission,
// closing text and the result.
void run_turn(const PrintOptions& options, const std::string& text, int turn) {
  const std::string behaviour = knob("VELLICOR_FAKE_TURN").value_or("ok");
  // The offset 5 is the length of "exit:", so "exit:3" ends the process with code 3 before this
  // turn prints anything.
  if (behaviour.starts_with("exit:")) std::exit(std::atoi(behaviour.c_str() + 5));
  emit_text("Working on: " + text);
  if (behaviour == "hang") {
    // pause() returns after a handled signal, hence the loop; only a signal that ends the process
    // gets out of it.
    for (;;) ::pause();
  }
  if (behaviour == "stream") {
    for (long line = 1;; ++line) emit_text("Line " + std::to_string(line));
  }
  if (behaviour == "invalid-utf8") {
    // Written past emit on purpose: this line is neither JSON nor valid UTF-8. The turn then
    // carries on as a normal one.
    std::cout << "raw \xff\xfe bytes" << std::endl;
    std::cerr << "stderr \xff bytes" << std::endl;
  }
  // The turn number keeps the ids distinct within a run: toolu_brain_1, then toolu_brain_2.
  const std::string brain_id = "toolu_brain_" + std::to_string(turn);
  emit_tool_use(brain_id, "mcp__vellicor__brain_context", Json::object());
  emit_tool_result(brain_id, "(simulated) no open tasks", false);
  if (auto command = knob("VELLICOR_FAKE_TOOL")) {
    const std::string bash_id = "toolu_bash_" + std::to_string(turn);
    const Json input = {{"command", *command}, {"description", "Simulated command"}};
    emit_tool_use(bash_id, "Bash", input);
    // The tool_use event is already out while this waits for the hook. Both outcomes below answer
    // the same id, so the call gets exactly one result.
    const Verdict verdict = ask_permission(options, "Bash", input);
    if (verdict.allowed) {
      emit_tool_result(bash_id, "(simulated) ran: " + *command, false);
    } else {
      emit_tool_result(bash_id, verdict.message, true);
    }
  }
  if (behaviour == "fail") {
    emit_result(true, "Simulated turn failure.");
    return;
  }
  emit_text("Done.");
  emit_result(false, "Done.");
}

std::vector<std::string> mcp_server_names(const std::string& mcp_config) {
  std::vector<std::string> names;
  auto text = vellicor::read_file(mcp_config);
  if (!text) return names;
  auto parsed = vellicor::parse_strict(*text);
  if (!parsed || !parsed->is_object() || !parsed->contains("mcpServers")) return names;
  for (const auto& [name, _] : (*parsed)["mcpServers"].items()) names.push_back(name);
  return names;
}

}  // namespace

int run_print_mode(const PrintOptions& options) {
  // Must come before the spawn below: an ignored signal stays ignored across exec, so with both
  // knobs set the child ignores SIGTERM too.
  if (knob("VELLICOR_FAKE_IGNORE_SIGTERM") == "1") ::signal(SIGTERM, SIG_IGN);
  if (auto pid_file = knob("VELLICOR_FAKE_SPAWN_CHILD")) spawn_grandchild(*pid_file);
  // Only checks that the file can be read. Settings with broken JSON pass here and show up later
  // as a missing permission hook.
  if (!options.settings.empty() && !vellicor::read_file(options.settings)) {
    std::cerr << "Error: settings file not found: " << options.settings << std::endl;
    return 1;
  }
  if (auto line = knob("VELLICOR_FAKE_STDERR")) std::cerr << *line << std::endl;

  Json servers = Json::array();
  for (const auto& name : mcp_server_names(options.mcp_config))
    servers.push_back({{"name", name}, {"status", "connected"}});
  std::error_code ec;
  emit({{"type", "system"},
        {"subtype", "init"},
        {"session_id", kSessionId},
        {"cwd", std::filesystem::current_path(ec).native()},
        {"model", "fake-sonnet"},
        {"permissionMode", "default"},
        {"tools", Json::array({"Bash", "Read", "Edit"})},
        {"mcp_servers", servers}});

  std::string line;
  int turn = 0;
  while (std::getline(std::cin, line)) {
    auto parsed = vellicor::parse_strict(line);
    // The order matters: indexing a non-object with a key throws, so is_object comes first. A
    // missing "type" reads as null and fails the string test.
    if (!parsed || !parsed->is_object() || !(*parsed)["type"].is_string() || (*parsed)["type"] != "user") {
      std::cerr << "fake-claude: ignoring an input line that is not a user message" << std::endl;
      continue;
    }
    run_turn(options, message_text(*parsed), ++turn);
  }
  return std::atoi(knob("VELLICOR_FAKE_EXIT_CODE").value_or("0").c_str());
}

}  // namespace fake_claude
