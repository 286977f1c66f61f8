// The real `codex` program (installed from npm by scripts/agent-peers, named by
// VELLICOR_AGENT_PEERS_BIN) offline: what this client relies on of it works without a model.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/adapters/codex/app_server.h"
#include "core/adapters/codex/session.h"
#include "core/adapters/codex/session_rows.h"
#include "core/adapters/codex/test_support.h"
#include "core/adapters/proc/apply_env.h"
#include "core/adapters/providers.h"
#include "core/os/fd.h"
#include "core/os/run.h"

namespace vellicor::codex {

using profiles::profile_env;
using records::LoginProfile;
using records::ProfileStatus;

namespace {

using adapters::CodexAdapter;
using adapters::SessionLaunch;
using proc::apply_env;
using proc::StatusUpdate;

std::optional<std::filesystem::path> real_codex() {
  const char* bin = std::getenv("VELLICOR_AGENT_PEERS_BIN");
  if (!bin || !*bin) return std::nullopt;
  const auto program = std::filesystem::path(bin) / "codex";
  if (!std::filesystem::exists(program)) return std::nullopt;
  return program;
}

// The thread parameters a session of agent "Ada" sends.
Json session_thread_params(const std::filesystem::path& program, const CodexScratch& s) {
  auto [status, status_updates] = async::unbounded_channel<StatusUpdate>();
  SessionLaunch launch = make_launch(s, status);
  launch.brain_mcp = "/bin/true";
  const CodexSessionConfig config{.program = program,
                                  .name = "codex",
                                  .label = "Codex",
                                  .fake = false,
                                  .approval_policy = "on-request",
                                  .sandbox = "workspace-write",
                                  .timings = {}};
  return codex_thread_params(config, launch);
}

asio::awaitable<AppServer::Result> start_thread(std::filesystem::path program, LoginProfile profile, Json params) {
  auto server = co_await AppServer::start(program, std::move(profile));
  if (!server) co_return std::unexpected(server.error());
  AppServer::Result thread = co_await (*server)->request("thread/start", std::move(params));
  co_await (*server)->shutdown();
  co_return thread;
}

// `codex login --with-api-key` inside the profile, a dummy key on standard input.
std::expected<os::CapturedRun, std::string> login_with_dummy_key(const std::filesystem::path& program,
                                                                 CodexScratch& s) {
  testing::write_file(s.dir / "key.txt", "sk-dummy-not-a-real-key\n");
  os::UniqueFd key(::open((s.dir / "key.txt").c_str(), O_RDONLY | O_CLOEXEC));
  os::SpawnRequest request;
  request.program = program.string();
  request.args = {"login", "--with-api-key"};
  apply_env(profile_env(s.profile, program), request.env);
  request.stdin_fd = key.get();
  auto ran = os::run_captured(request, std::chrono::seconds(60));
  if (!ran) return std::unexpected(ran.error().message());
  return *ran;
}

TEST(RealCodex, HandshakeThreadAndSignInStateOffline) {
  const auto program = real_codex();
  if (!program) {
    GTEST_SKIP() << "the real codex is not installed: run scripts/agent-peers and export VELLICOR_AGENT_PEERS_BIN "
                    "(./test does both); npm may have been unable to install it";
  }
  async::Runtime rt(2);
  CodexScratch s;
  const auto adapter = CodexAdapter::create(*program);

  // The handshake succeeds and codex reports the profile's own home (no isolation error).
  EXPECT_EQ(run(rt, adapter->check_status(s.profile)), ProfileStatus::signed_out());
  const auto thread = run(rt, start_thread(*program, s.profile, session_thread_params(*program, s)));
  ASSERT_TRUE(thread) << thread.error().message();
  EXPECT_FALSE(string_or_empty(*thread, "/thread/id").empty()) << thread->dump();

  auto login = login_with_dummy_key(*program, s);
  if (!login || login->exit_code != 0) {
    std::cout << "codex login --with-api-key did not work offline; only the signed-out path was checked: "
              << (login ? login->err : login.error()) << "\n";
    return;
  }
  EXPECT_EQ(run(rt, adapter->check_status(s.profile)), ProfileStatus::signed_in("apiKey", std::nullopt));
  // Without a desktop keyring codex cannot finish its own sign-out ("failed to delete auth from
  // keyring"); the failure must then come back with the method's name.
  const auto signed_out = run(rt, adapter->sign_out(s.profile));
  if (signed_out) {
    EXPECT_EQ(run(rt, adapter->check_status(s.profile)), ProfileStatus::signed_out());
  } else {
    EXPECT_TRUE(signed_out.error().message().starts_with("account/logout: ")) << signed_out.error().message();
  }
}

}  // namespace
}  // namespace vellicor::codex
