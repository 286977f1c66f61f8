#pragma once
// Helpers for the Claude Code tests: the fake-claude simulator, a scratch profile, and its knobs.

#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "core/base/json.h"
#include "core/profiles/profile_dirs.h"
#include "core/records/output_entry.h"
#include "core/records/profile.h"
#include "core/records/session.h"
#include "core/testing/kit.h"

namespace vellicor::claude {

using testing::ScratchDir;

// One output row as the tests compare them: its kind and text.
struct Row {
  records::OutputKind kind;
  std::string text;
  bool operator==(const Row&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << name_of(row.kind) << ": " << row.text;
}

inline std::filesystem::path fake_claude_program() { return VELLICOR_FAKE_CLAUDE; }
inline std::filesystem::path golden_dir() { return VELLICOR_CLAUDE_TESTDATA; }

// A Claude Code profile inside a scratch data folder.
struct ClaudeScratch {
  ScratchDir dir;
  records::LoginProfile profile{"claude-0a1b2c3d", "claude", "Work", dir.path() / "profiles" / "claude-0a1b2c3d"};

  std::filesystem::path config_dir() const { return profiles::claude_config_dirs(profile)[0]; }

  // Scripts fake-claude for this profile (see fake-claude --help): knob name -> value.
  void script(const std::map<std::string, std::string>& knobs) const {
    Json object = Json::object();
    for (const auto& [name, value] : knobs) object[name] = value;
    testing::write_file(config_dir() / "fake-claude-script.json", dump_compact(object));
  }
};

// The session every command-line and settings test uses.
inline records::SessionSpec sample_spec() {
  records::SessionSpec spec;
  spec.id = "a1b2c3d4e5f6";
  spec.name = "Fix the \"parser\"";
  spec.provider = "claude";
  spec.project_id = "proj-7";
  spec.profile_id = "claude-0a1b2c3d";
  spec.branch = "vellicor/fix-the-parser";
  return spec;
}

}  // namespace vellicor::claude
