/*
 * Looks up test settings, first in the environment and then in a JSON script that is loaded once
 * per process.
 */
#include "tools/fake-claude/knobs.h"

#include <cstdlib>
#include <filesystem>

#include "core/base/files.h"
#include "core/base/json.h"

namespace fake_claude {

std::optional<std::filesystem::path> config_dir_setting() {
  if (const char* dir = std::getenv("CLAUDE_CONFIG_DIR"); dir && *dir) return dir;
  return std::nullopt;
}

namespace {

const vellicor::Json& script() {
  // Filled on the first call, so later edits of the script go unseen by this process. A script
  // that is absent or not an object becomes an empty object, which find() can search.
  static const vellicor::Json loaded = [] {
    const auto dir = config_dir_setting();
    if (!dir) return vellicor::Json::object();
    auto text = vellicor::read_file(*dir / "fake-claude-script.json");
    if (!text) return vellicor::Json::object();
    auto parsed = vellicor::parse_strict(*text);
    return parsed && parsed->is_object() ? *parsed : vellicor::Json::object();
  }();
  return loaded;
}

}  // namespace

std::optional<std::string> knob(const char* name) {
  // A variable set to the empty string still wins over the script.
  if (const char* value = std::getenv(name)) return std::string(value);
  auto it = script().find(name);
  if (it != script().end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

}  // namespace fake_claude
