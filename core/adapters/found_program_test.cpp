// Agent programs installed the way npm installs them under a Node version manager and found outside
// PATH: the program is a script whose `#!/usr/bin/env` interpreter lives only in the program's own
// folder. Its sign-in check and a headless start must work like those of a program on PATH.

#include <gtest/gtest.h>

#include "core/adapters/providers.h"
#include "core/programs/search.h"
#include "core/supervisor/supervisor.h"
#include "core/testing/block_on.h"
#include "core/testing/kit.h"

namespace vellicor::adapters {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using records::SessionSpec;
using records::SessionStatus;
using supervisor::Supervisor;
using supervisor::SupervisorConfig;
using testing::ScopedEnv;
using testing::ScratchDir;

// An npm-style shim named `name` in `folder`: a `#!/usr/bin/env` script whose interpreter exists
// only beside it. The interpreter runs the simulator linked as "<script>-simulator".
fs::path install_shim(const fs::path& folder, const std::string& name, const fs::path& simulator) {
  testing::write_script(folder / "vellicor-node", "script=$1\nshift\nexec \"$script-simulator\" \"$@\"\n");
  testing::write_file(folder / name, "#!/usr/bin/env vellicor-node\n", 0755);
  fs::create_symlink(simulator, folder / (name + "-simulator"));
  return folder / name;
}

TEST(FoundOutsidePath, StatusCheckAndHeadlessStartOfAScriptShim) {
  ScratchDir dir;
  const fs::path home = dir / "home";
  const fs::path bin = home / ".nvm" / "versions" / "node" / "v22.1.0" / "bin";
  install_shim(bin, "claude", VELLICOR_FAKE_CLAUDE);
  install_shim(bin, "codex", VELLICOR_FAKE_CODEX);
  // A desktop launcher's short PATH: the version manager's folder is not on it.
  ScopedEnv path("PATH", "/usr/bin:/bin");
  ScopedEnv user_home("HOME", home.string());
  const auto claude = programs::find_agent_program("claude");
  const auto codex = programs::find_agent_program("codex");
  ASSERT_EQ(claude, bin / "claude");
  ASSERT_EQ(codex, bin / "codex");

  async::Runtime rt(2);
  SupervisorConfig config;
  config.data_dir = dir / "data";
  config.brain_mcp = "/usr/bin/false";
  config.adapters = {ClaudeAdapter::create(*claude), CodexAdapter::create(*codex)};
  config.home_override = home;
  auto made = Supervisor::create(std::move(config), std::nullopt, rt.executor());
  ASSERT_TRUE(made) << made.error();
  const std::shared_ptr<Supervisor> supervisor = *made;
  auto project = supervisor->create_project("App", dir.path());
  ASSERT_TRUE(project) << project.error().message();

  const struct {
    const char* provider;
    fs::path credentials;  // inside the profile's folder, as the provider's own sign-in leaves it
    const char* content;
  } cases[] = {
      {"claude", "claude/.credentials.json", "{}"},
      {"codex", "codex/auth.json", R"({"type":"chatgpt","planType":"plus"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    auto profile = supervisor->add_profile(c.provider, "me");
    ASSERT_TRUE(profile) << profile.error().message();
    testing::write_file(profile->dir / c.credentials, c.content, 0600);

    auto status = testing::block_on(rt, supervisor->check_profile(profile->id));
    ASSERT_TRUE(status && status->has_value());
    EXPECT_EQ((*status)->state(), records::ProfileState::signed_in) << debug_text(**status);

    SessionSpec spec;
    spec.name = "Ada";
    spec.provider = c.provider;
    spec.project_id = project->id;
    spec.profile_id = profile->id;
    spec.use_worktree = false;
    auto session = supervisor->create_session(spec);
    ASSERT_TRUE(session) << session.error().message();
    auto started = testing::block_on(rt, supervisor->start_session(session->spec.id));
    ASSERT_TRUE(started && started->has_value()) << (started && !*started ? started->error().message() : "no result");
    EXPECT_TRUE((*started)->pid.has_value());
    // The agent answers: the session settles as idle, waiting for its first message.
    const std::string id = session->spec.id;
    EXPECT_TRUE(testing::eventually(
        [&] {
          for (const auto& record : supervisor->sessions()) {
            if (record.spec.id == id) return record.status == SessionStatus::idle;
          }
          return false;
        },
        10s));
    auto stopped = testing::block_on(rt, supervisor->stop_session(session->spec.id));
    EXPECT_TRUE(stopped && stopped->has_value());
  }
}

}  // namespace
}  // namespace vellicor::adapters
