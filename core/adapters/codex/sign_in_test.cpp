#include "core/adapters/codex/sign_in.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/adapters/codex/test_support.h"
#include "core/adapters/providers.h"

namespace vellicor::codex {

using records::event_channel;
using records::ProfileStatus;
using records::SupervisorEvent;

namespace {

using namespace std::chrono_literals;
using adapters::CodexAdapter;
using adapters::SignInStart;

// No test here waits out a request's deadline; it only has to outlast a slow start on a loaded machine.
const CodexTimings kQuick{.request_timeout = 30s, .interrupt_wait = 500ms, .sign_in_wait = 10s};

// Gives a new adapter on each call, so two operations in one test share just the profile's files.
std::shared_ptr<CodexAdapter> fake_adapter(CodexTimings timings = kQuick) {
  return CodexAdapter::create_fake(fake_codex_program(), timings);
}

// A file that does not exist reads as empty text, so a test can poll it before anything has been
// written.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(CodexCheckStatus, Outcomes) {
  // A configuration that names no place for credentials. It takes the place of the one the adapter
  // would write, so the API key cases can differ in this point alone.
  constexpr const char* kNoStore = "# the user's own settings\nmodel = \"o4\"\n";
  // The last three cases belong together. An API key counts as signed in when auth.json is in the
  // profile, or when the adapter's own configuration names the store; with neither, the same
  // account is `unsupported`.
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    const char* auth_json;  // written into the Codex home when set
    const char* config;     // the user's own config.toml when set (else the one we write)
    ProfileStatus expected;
  } cases[] = {
      {"signed out", {}, nullptr, nullptr, ProfileStatus::signed_out()},
      {"another home",
       {{"VELLICOR_FAKE_CODEX_HOME", "/somewhere/else"}},
       nullptr,
       nullptr,
       ProfileStatus::unsupported("Codex reported CODEX_HOME /somewhere/else, not this profile's directory.")},
      {"handshake fails",
       {{"VELLICOR_FAKE_CODEX_FAIL", "initialize=broken"}},
       nullptr,
       nullptr,
       ProfileStatus::error("could not start codex app-server: initialize: broken")},
      {"read fails",
       {{"VELLICOR_FAKE_CODEX_FAIL", "account/read=offline"}},
       nullptr,
       nullptr,
       ProfileStatus::error("account/read failed: account/read: offline")},
      {"api key in auth.json", {}, R"({"type":"apiKey"})", kNoStore, ProfileStatus::signed_in("apiKey", std::nullopt)},
      {"api key in the store the config names",
       {{"VELLICOR_FAKE_CODEX_ACCOUNT", R"({"type":"apiKey"})"}},
       nullptr,
       nullptr,
       ProfileStatus::signed_in("apiKey", std::nullopt)},
      {"api key elsewhere",
       {{"VELLICOR_FAKE_CODEX_ACCOUNT", R"({"type":"apiKey"})"}},
       nullptr,
       kNoStore,
       ProfileStatus::unsupported("Signed in, but the credentials are not stored for this profile's CODEX_HOME "
                                  "(policy-managed storage?); isolation can't be verified.")},
  };
  async::Runtime rt(2);
  for (const auto& c : cases) {
    CodexScratch s;
    // The settings last until the end of this pass, which covers the check below, and are then
    // undone for the next case.
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [name, value] : c.env) env.push_back(std::make_unique<ScopedEnv>(name, value));
    // Both files have to exist before the check, since the app-server is launched inside it.
    if (c.auth_json) testing::write_file(s.codex_home() / "auth.json", c.auth_json);
    if (c.config) testing::write_file(s.codex_home() / "config.toml", c.config);
    EXPECT_EQ(run(rt, fake_adapter()->check_status(s.profile)), c.expected) << c.name;
    const auto pid = s.fake_pid();
    ASSERT_TRUE(pid) << c.name;
    EXPECT_TRUE(eventually([&] { return process_ended(*pid); })) << c.name << ": no app-server stays behind";
  }
}

// A stand-in for xdg-open that records the address it was given.
struct BrowserStandIn {
  explicit BrowserStandIn(const CodexScratch& s)
      : opened(s.dir / "opened.txt"),
        path("PATH", (s.dir / "bin").string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")) {
    testing::write_script(s.dir / "bin" / "xdg-open", "printf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
  }
  std::filesystem::path opened;
  ScopedEnv path;
};

TEST(CodexSignIn, OpensThePageAndReportsTheCompletedSignIn) {
  async::Runtime rt(2);
  CodexScratch s;
  BrowserStandIn browser(s);
  auto [events, received] = event_channel();
  // Returns as soon as the page is known, with the sign-in itself still open. The checks that
  // follow wait for what the opener and the background task do later.
  auto started = run(rt, fake_adapter()->sign_in(s.profile, events));
  ASSERT_TRUE(started) << started.error().message();
  const std::string page = "http://127.0.0.1:1455/fake-codex/authorize?state=fake";
  EXPECT_EQ(*started, (SignInStart{"Finish the Codex sign-in in your browser.", page}));
  // Equality with a single line also shows that the page was opened exactly once so far.
  EXPECT_TRUE(eventually([&] { return read_text(browser.opened) == page + "\n"; })) << read_text(browser.opened);
  auto event = received.recv_for(10s);
  ASSERT_TRUE(event);
  // The account is read again after the completion, and that is where the plan "plus" comes from.
  EXPECT_EQ(*event,
            SupervisorEvent(SupervisorEvent::Profile{s.profile.id, ProfileStatus::signed_in("chatgpt", "plus")}));
  // The background task owns the app-server by now, so its end shows that the task has shut it
  // down.
  const auto pid = s.fake_pid();
  ASSERT_TRUE(pid);
  EXPECT_TRUE(eventually([&] { return process_ended(*pid); }));
}

TEST(CodexSignIn, ChecksAgainAsSoonAsTheAppServerEnds) {
  async::Runtime rt(2);
  CodexScratch s;
  BrowserStandIn browser(s);
  ScopedEnv exits("VELLICOR_FAKE_CODEX_LOGIN", "exit");
  auto [events, received] = event_channel();
  const auto began = std::chrono::steady_clock::now();
  // With a limit of 600 s, an event within the 60 s allowed below cannot come from the timer. It
  // must come from noticing that the app-server's output has ended.
  auto started = run(rt, fake_adapter({.sign_in_wait = 600s})->sign_in(s.profile, events));
  ASSERT_TRUE(started) << started.error().message();
  auto event = received.recv_for(60s);
  ASSERT_TRUE(event);
  // The account is still asked for after the exit, and the failure of that request is what gets
  // reported.
  EXPECT_EQ(*event, SupervisorEvent(SupervisorEvent::Profile{s.profile.id,
                                                             ProfileStatus::error("account/read: app-server exited")}));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 60s) << "it waited for the sign-in's own time limit";
}

TEST(CodexSignIn, WithoutAnAddressOpensNothing) {
  async::Runtime rt(2);
  CodexScratch s;
  BrowserStandIn browser(s);
  // The two settings work together: there is no address to open, and no completion ever arrives,
  // so the 300 ms limit is what ends the wait.
  ScopedEnv no_url("VELLICOR_FAKE_CODEX_AUTH_URL", "-");
  ScopedEnv never("VELLICOR_FAKE_CODEX_LOGIN", "never");
  auto [events, received] = event_channel();
  auto started = run(rt, fake_adapter({.sign_in_wait = 300ms})->sign_in(s.profile, events));
  ASSERT_TRUE(started) << started.error().message();
  EXPECT_EQ(*started, (SignInStart{"Finish the Codex sign-in in your browser.", std::nullopt}));
  auto event = received.recv_for(10s);  // the wait ends after its time limit with a fresh check
  ASSERT_TRUE(event);
  EXPECT_EQ(*event, SupervisorEvent(SupervisorEvent::Profile{s.profile.id, ProfileStatus::signed_out()}));
  EXPECT_FALSE(std::filesystem::exists(browser.opened));
}

TEST(CodexSignIn, FailuresCarryTheAppServersText) {
  async::Runtime rt(2);
  CodexScratch s;
  // A comma separates the methods that are to fail. The first has its own text after the equals
  // sign; account/logout has none and gets the plain "error" expected below.
  ScopedEnv fail("VELLICOR_FAKE_CODEX_FAIL", "account/login/start=no browser sign-in here,account/logout");
  auto started = run(rt, fake_adapter()->sign_in(s.profile, std::nullopt));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(), "account/login/start: no browser sign-in here");
  auto signed_out = run(rt, fake_adapter()->sign_out(s.profile));
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().message(), "account/logout: error");
}

TEST(CodexSignOut, RemovesTheSignIn) {
  async::Runtime rt(2);
  CodexScratch s;
  testing::write_file(s.codex_home() / "auth.json", R"({"type":"chatgpt"})");
  // This account has no plan in auth.json, so the plan is absent, unlike after the browser sign-in
  // above.
  EXPECT_EQ(run(rt, fake_adapter()->check_status(s.profile)), ProfileStatus::signed_in("chatgpt", std::nullopt));
  auto signed_out = run(rt, fake_adapter()->sign_out(s.profile));
  EXPECT_TRUE(signed_out);
  // Each operation launches its own app-server, so this answer comes from a new process and shows
  // that the sign-out changed what is stored in the profile.
  EXPECT_EQ(run(rt, fake_adapter()->check_status(s.profile)), ProfileStatus::signed_out());
}

}  // namespace
}  // namespace vellicor::codex
