/*
 * Builds a tool's JSON schema and checks the arguments of a call, both from one list of
 * declarations. The constructor refuses anything but an object and any name not declared. Each
 * typed reader then looks up its declaration, fetches the value through `find` and applies the
 * checks of its kind. All of them share `problem_`: once it is set, `find` gives nothing more, so
 * the order of the reads decides which fault the agent hears about.
 */
#include "tools/vellicor-brain-mcp/tool_args.h"

#include <algorithm>
#include <stdexcept>

#include "core/base/json_member.h"
#include "core/brain/text_limits.h"

namespace vellicor::brain_mcp {

namespace {

std::string in_quotes(std::string_view name) { return "\"" + std::string(name) + "\""; }

Json text_property(std::string_view description) {
  return Json{{"type", "string"}, {"description", std::string(description)}};
}

// The test result's own schema, which `ToolArgs::test` reads.
Json test_properties() {
  return Json{{"command", text_property("The command that was run.")},
              {"passed", Json{{"type", "boolean"}}},
              {"summary", text_property("A short summary of the outcome.")}};
}

// The byte limit of a text is not part of the schema, as JSON Schema's own maxLength counts
// characters; `ToolArgs::text` enforces it on reading.
Json property(const ToolArg& arg) {
  Json property;
  switch (arg.kind) {
    case ArgKind::text: property = Json{{"type", "string"}}; break;
    case ArgKind::id: property = Json{{"type", "integer"}, {"minimum", 1}}; break;
    case ArgKind::choice:
      property =
          Json{{"type", "string"}, {"enum", Json(std::vector<std::string>(arg.choices.begin(), arg.choices.end()))}};
      break;
    case ArgKind::test:
      property = Json{{"type", "object"},
                      {"properties", test_properties()},
                      {"required", Json::array({"command", "passed", "summary"})},
                      {"additionalProperties", false}};
      break;
  }
  if (!arg.description.empty()) property["description"] = std::string(arg.description);
  return property;
}

}  // namespace

Json input_schema(std::span<const ToolArg> declared) {
  Json properties = Json::object();
  // Created as an array so that a tool without required arguments gets [] and not null.
  Json required = Json::array();
  for (const auto& arg : declared) {
    properties[std::string(arg.name)] = property(arg);
    if (arg.required) required.push_back(std::string(arg.name));
  }
  return Json{{"type", "object"},
              {"properties", std::move(properties)},
              {"required", std::move(required)},
              {"additionalProperties", false}};
}

// Keeps a reference to the arguments and a view of the declarations, so both must outlive this
// object. Unknown names are found before any read: {"extra":1} is reported as an unknown argument
// even when a required one is missing too.
ToolArgs::ToolArgs(const Json& arguments, std::span<const ToolArg> declared)
    : arguments_(arguments), declared_(declared) {
  if (!arguments_.is_object()) {
    fail("the arguments must be an object");
    return;
  }
  for (const auto& [name, value] : arguments_.items()) {
    if (std::none_of(declared_.begin(), declared_.end(), [&](const ToolArg& arg) { return arg.name == name; })) {
      fail("unknown argument " + in_quotes(name));
      return;
    }
  }
}

// Runs before `find` in every reader, so a wrong name or kind throws even when a problem is
// already recorded.
const ToolArg& ToolArgs::declaration(std::string_view name, ArgKind kind) const {
  const auto arg = std::find_if(declared_.begin(), declared_.end(), [&](const ToolArg& a) { return a.name == name; });
  if (arg == declared_.end() || arg->kind != kind)
    throw std::logic_error("the tool reads an argument it does not declare: " + std::string(name));
  return *arg;
}

void ToolArgs::fail(std::string problem) {
  if (!problem_) problem_ = std::move(problem);
}

// A nullptr means either an optional argument that is absent or a recorded problem; `problem_`
// tells the two apart. Otherwise the pointer leads into `arguments_` and nothing is copied.
const Json* ToolArgs::find(const ToolArg& arg) {
  if (problem_) return nullptr;
  const Json* value = find_member(arguments_, arg.name);
  if (value != nullptr && !value->is_null()) return value;
  if (arg.required) fail("missing argument " + in_quotes(arg.name));
  return nullptr;
}

// Shared by `text` and `choice`. It leaves the length unchecked because a choice usually declares
// no `max_bytes`, and the default of 0 would refuse any non-empty value.
std::optional<std::string> ToolArgs::any_text(const ToolArg& arg) {
  const Json* value = find(arg);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) {
    fail("argument " + in_quotes(arg.name) + " must be a string");
    return std::nullopt;
  }
  return value->get<std::string>();
}

std::optional<std::string> ToolArgs::text(std::string_view name) {
  const ToolArg& arg = declaration(name, ArgKind::text);
  auto value = any_text(arg);
  // Counts bytes, not characters: "é" takes two in UTF-8. A text of exactly `max_bytes` is
  // accepted.
  if (value && value->size() > arg.max_bytes) {
    fail("argument " + in_quotes(name) + " is longer than " + std::to_string(arg.max_bytes) + " bytes");
    return std::nullopt;
  }
  return value;
}

std::optional<std::int64_t> ToolArgs::id(std::string_view name) {
  const Json* value = find(declaration(name, ArgKind::id));
  if (value == nullptr) return std::nullopt;
  // A number written with a fraction is refused even when it is whole, as 7.0 parses as floating
  // point.
  if (!value->is_number_integer()) {
    fail("argument " + in_quotes(name) + " must be an integer");
    return std::nullopt;
  }
  // Unsigned values above the signed range read as negative here and are refused with them.
  const auto id = value->get<std::int64_t>();
  // For example, 18446744073709551615 becomes -1 here and gets the same answer as 0.
  if (id < 1) {
    fail("argument " + in_quotes(name) + " must be at least 1");
    return std::nullopt;
  }
  return id;
}

std::optional<std::string> ToolArgs::choice(std::string_view name) {
  const ToolArg& arg = declaration(name, ArgKind::choice);
  auto value = any_text(arg);
  if (!value) return std::nullopt;
  if (std::find(arg.choices.begin(), arg.choices.end(), *value) == arg.choices.end()) {
    // The agent is shown the permitted values in declared order, such as "approved,
    // changes_requested".
    std::string list;
    for (const auto choice : arg.choices) list += (list.empty() ? "" : ", ") + std::string(choice);
    fail("argument " + in_quotes(name) + " must be one of: " + list);
    return std::nullopt;
  }
  return value;
}

std::optional<brain::TestResult> ToolArgs::test(std::string_view name) {
  const Json* value = find(declaration(name, ArgKind::test));
  if (value == nullptr) return std::nullopt;
  const std::string shape = "argument " + in_quotes(name) +
                            " must be an object with \"command\" (string), \"passed\" (boolean) and \"summary\" "
                            "(string)";
  // Exactly three members, together with the three lookups below, rules out extra names: a fourth
  // member fails here, and an unknown one in place of "summary" fails there.
  if (!value->is_object() || value->size() != 3) {
    fail(shape);
    return std::nullopt;
  }
  const std::string* command = string_member(*value, "command");
  const Json* passed = find_member(*value, "passed");
  const std::string* summary = string_member(*value, "summary");
  // Null does not count as absent inside the object: "passed": null fails the boolean check.
  if (command == nullptr || passed == nullptr || !passed->is_boolean() || summary == nullptr) {
    fail(shape);
    return std::nullopt;
  }
  // Both texts have this fixed limit; the declaration's `max_bytes` is not consulted for a test.
  if (command->size() > brain::kMaxTextBytes || summary->size() > brain::kMaxTextBytes) {
    fail("argument " + in_quotes(name) + " holds a text longer than " + std::to_string(brain::kMaxTextBytes) +
         " bytes");
    return std::nullopt;
  }
  return brain::TestResult{*command, passed->get<bool>(), *summary};
}

}  // namespace vellicor::brain_mcp
