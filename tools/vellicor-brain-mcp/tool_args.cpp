#include "tools/vellicor-brain-mcp/tool_args.h"

#include <algorithm>

#include "core/base/json_member.h"
#include "core/brain/text_limits.h"

namespace vellicor::brain_mcp {

namespace {

std::string in_quotes(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

ToolArgs::ToolArgs(const Json& arguments, std::initializer_list<std::string_view> known) : arguments_(arguments) {
  if (!arguments_.is_object()) {
    fail("the arguments must be an object");
    return;
  }
  for (const auto& [name, value] : arguments_.items()) {
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      fail("unknown argument " + in_quotes(name));
      return;
    }
  }
}

void ToolArgs::fail(std::string problem) {
  if (!problem_) problem_ = std::move(problem);
}

const Json* ToolArgs::find(std::string_view name) {
  if (problem_) return nullptr;
  const Json* value = find_member(arguments_, name);
  return value != nullptr && !value->is_null() ? value : nullptr;
}

std::optional<std::string> ToolArgs::any_text(std::string_view name) {
  const Json* value = find(name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) {
    fail("argument " + in_quotes(name) + " must be a string");
    return std::nullopt;
  }
  return value->get<std::string>();
}

std::optional<std::string> ToolArgs::optional_text(std::string_view name, std::size_t max_bytes) {
  auto value = any_text(name);
  if (value && value->size() > max_bytes) {
    fail("argument " + in_quotes(name) + " is longer than " + std::to_string(max_bytes) + " bytes");
    return std::nullopt;
  }
  return value;
}

std::string ToolArgs::text(std::string_view name, std::size_t max_bytes) {
  auto value = optional_text(name, max_bytes);
  if (!value && !problem_) fail("missing argument " + in_quotes(name));
  return value.value_or("");
}

std::optional<std::int64_t> ToolArgs::optional_id(std::string_view name) {
  const Json* value = find(name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_number_integer()) {
    fail("argument " + in_quotes(name) + " must be an integer");
    return std::nullopt;
  }
  // Unsigned values above the signed range read as negative here and are refused with them.
  const auto id = value->get<std::int64_t>();
  if (id < 1) {
    fail("argument " + in_quotes(name) + " must be at least 1");
    return std::nullopt;
  }
  return id;
}

std::int64_t ToolArgs::id(std::string_view name) {
  auto value = optional_id(name);
  if (!value && !problem_) fail("missing argument " + in_quotes(name));
  return value.value_or(0);
}

std::string ToolArgs::choice(std::string_view name, std::initializer_list<std::string_view> choices) {
  auto given = any_text(name);
  if (!given && !problem_) fail("missing argument " + in_quotes(name));
  std::string value = given.value_or("");
  if (problem_) return {};
  if (std::find(choices.begin(), choices.end(), value) == choices.end()) {
    std::string list;
    for (const auto choice : choices) list += (list.empty() ? "" : ", ") + std::string(choice);
    fail("argument " + in_quotes(name) + " must be one of: " + list);
    return {};
  }
  return value;
}

std::optional<brain::TestResult> ToolArgs::optional_test(std::string_view name) {
  const Json* value = find(name);
  if (value == nullptr) return std::nullopt;
  const std::string shape = "argument " + in_quotes(name) +
                            " must be an object with \"command\" (string), \"passed\" (boolean) and \"summary\" "
                            "(string)";
  if (!value->is_object() || value->size() != 3) {
    fail(shape);
    return std::nullopt;
  }
  const std::string* command = string_member(*value, "command");
  const Json* passed = find_member(*value, "passed");
  const std::string* summary = string_member(*value, "summary");
  if (command == nullptr || passed == nullptr || !passed->is_boolean() || summary == nullptr) {
    fail(shape);
    return std::nullopt;
  }
  if (command->size() > brain::kMaxTextBytes || summary->size() > brain::kMaxTextBytes) {
    fail("argument " + in_quotes(name) + " holds a text longer than " + std::to_string(brain::kMaxTextBytes) +
         " bytes");
    return std::nullopt;
  }
  return brain::TestResult{*command, passed->get<bool>(), *summary};
}

}  // namespace vellicor::brain_mcp
