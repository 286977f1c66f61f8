#include "tools/fake-claude/knobs.h"

#include <cstdlib>
#include <filesystem>

#include "core/base/files.h"
#include "core/base/json.h"

namespace fake_claude {

namespace {

const vellicor::Json& script() {
  static const vellicor::Json loaded = [] {
    const char* dir = std::getenv("CLAUDE_CONFIG_DIR");
    if (dir == nullptr) return vellicor::Json::object();
    auto text = vellicor::read_file(std::filesystem::path(dir) / "fake-claude-script.json");
    if (!text) return vellicor::Json::object();
    auto parsed = vellicor::parse_strict(*text);
    return parsed && parsed->is_object() ? *parsed : vellicor::Json::object();
  }();
  return loaded;
}

}  // namespace

std::optional<std::string> knob(const char* name) {
  if (const char* value = std::getenv(name)) return std::string(value);
  auto it = script().find(name);
  if (it != script().end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

}  // namespace fake_claude
