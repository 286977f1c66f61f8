#pragma once
// A tool's arguments, declared once: the declarations give the tool's input schema for
// "tools/list", and `ToolArgs` reads a call's arguments against the same declarations (names,
// kinds, whether required, text limits, choices).
//
// Reading: the first problem is kept as a clear sentence for the agent and every later read gives
// nothing, so a tool reads all its arguments and checks once; when there is no problem, every
// required argument read has its value. A null value counts as absent.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/brain/records.h"

namespace vellicor::brain_mcp {

enum class ArgKind {
  text,    // a string of at most `max_bytes` bytes (the limits of core/brain/text_limits.h)
  id,      // a record id: an integer of at least 1
  choice,  // one of `choices`
  test,    // {"command": string, "passed": boolean, "summary": string}, nothing else; each text at most
           // brain::kMaxTextBytes
};

struct ToolArg {
  std::string_view name;
  ArgKind kind;
  bool required;
  std::string_view description;  // empty: the schema gives none
  std::size_t max_bytes = 0;     // text
  std::span<const std::string_view> choices = {};
};

// {"type":"object","properties":…,"required":[the required names in order],"additionalProperties":false}
Json input_schema(std::span<const ToolArg> declared);

class ToolArgs {
 public:
  ToolArgs(const Json& arguments, std::span<const ToolArg> declared);

  // Each reads a declared argument of its kind; reading another is a fault of the tool
  // (std::logic_error).
  std::optional<std::string> text(std::string_view name);
  std::optional<std::int64_t> id(std::string_view name);
  std::optional<std::string> choice(std::string_view name);
  std::optional<brain::TestResult> test(std::string_view name);

  // The first problem, e.g. `missing argument "task_id"`.
  const std::optional<std::string>& problem() const { return problem_; }

 private:
  const ToolArg& declaration(std::string_view name, ArgKind kind) const;
  // The value given for a declared argument, or nullptr (then a missing required one is the problem).
  const Json* find(const ToolArg& arg);
  std::optional<std::string> any_text(const ToolArg& arg);
  void fail(std::string problem);

  const Json& arguments_;
  std::span<const ToolArg> declared_;
  std::optional<std::string> problem_;
};

}  // namespace vellicor::brain_mcp
