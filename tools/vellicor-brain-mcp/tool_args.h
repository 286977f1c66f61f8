#pragma once
// Reading a tool call's arguments against what the tool's input schema declares. The first problem
// is kept as a clear sentence for the agent and every later read gives an empty value, so a tool
// reads all its arguments and checks once. A null value counts as absent.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/brain/records.h"

namespace vellicor::brain_mcp {

class ToolArgs {
 public:
  // `known`: the argument names the tool declares; any other name is a problem.
  ToolArgs(const Json& arguments, std::initializer_list<std::string_view> known);

  // A text of at most `max_bytes` bytes (the limits of core/brain/text_limits.h).
  std::string text(std::string_view name, std::size_t max_bytes);
  std::optional<std::string> optional_text(std::string_view name, std::size_t max_bytes);
  // A record id: an integer of at least 1.
  std::int64_t id(std::string_view name);
  std::optional<std::int64_t> optional_id(std::string_view name);
  // One of `choices`.
  std::string choice(std::string_view name, std::initializer_list<std::string_view> choices);
  // {"command": string, "passed": boolean, "summary": string}, nothing else; each text at most
  // brain::kMaxTextBytes.
  std::optional<brain::TestResult> optional_test(std::string_view name);

  // The first problem, e.g. `missing argument "task_id"`.
  const std::optional<std::string>& problem() const { return problem_; }

 private:
  const Json* find(std::string_view name);
  std::optional<std::string> any_text(std::string_view name);
  void fail(std::string problem);

  const Json& arguments_;
  std::optional<std::string> problem_;
};

}  // namespace vellicor::brain_mcp
