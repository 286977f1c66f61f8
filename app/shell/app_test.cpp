/*
 * Tests how the application starts, claims its data folder, answers the page and starts stored
 * sessions. The first tests call the setup helpers directly with made-up lookups; the fixture
 * tests run the whole setup on a scratch folder with real files and a real SQLite brain, and a
 * recording host in place of the window. Commands go in either directly or as page messages, and
 * their answers come back through a box the test waits on. An application holds its data folder
 * while it lives, so a test that starts another one on the same folder must end the earlier one
 * first, unless the refusal is what it tests.
 */
#include "app/shell/app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "app/shell/testing/recorders.h"
#include "core/base/files.h"
#include "core/brain/brain.h"
#include "core/brain/sqlite.h"
#include "core/git/git.h"
#include "core/supervisor/supervisor.h"
#include "core/testing/kit.h"

namespace vellicor::shell {

using git::init_project_repo;
using records::SessionStatus;

namespace {

namespace fs = std::filesystem;
using adapters::AdapterPtr;
using testing::AnswerBox;
using testing::make_call;
using testing::RecordingHost;
using vellicor::testing::run_program;
using vellicor::testing::ScratchDir;

// The map moves into the returned lookup, which can therefore outlive the caller's argument. A
// name that is not in the map gives nullopt, which differs from a name set to "": the tests use
// both.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// Reports just the listed names as found, at a made-up path under /opt/agents. Nothing is looked
// up on disk, so the outcome does not depend on what the machine has installed.
ProgramFinder finds(std::vector<std::string> present) {
  return [present = std::move(present)](std::string_view name) -> std::optional<fs::path> {
    for (const auto& p : present) {
      if (p == name) return fs::path("/opt/agents") / name;
    }
    return std::nullopt;
  };
}

std::vector<std::string> names(const std::vector<AdapterPtr>& adapters) {
  std::vector<std::string> out;
  for (const auto& a : adapters) out.emplace_back(a->name());
  return out;
}

// The simulated providers are added after the real ones and do not silence a warning: with nothing
// found and the switch on, both simulated providers and both warnings are expected. Order counts
// in both lists, since the vectors are compared whole.
TEST(Setup, ProvidersFollowTheProgramsFoundAndTheSwitch) {
  const SiblingPath sibling = [](std::string_view name) { return fs::path("/opt/brenmoor") / name; };
  const std::string no_claude = "Claude Code (claude) was not found";
  const std::string no_codex = "Codex (codex) was not found";
  const struct {
    std::vector<std::string> found;
    bool fakes;
    std::vector<std::string> adapters;
    std::vector<std::string> warnings;
  } cases[] = {
      {{"claude", "codex"}, false, {"claude", "codex"}, {}},
      {{"codex"}, false, {"codex"}, {no_claude}},
      {{"claude"}, true, {"claude", "fake-claude", "fake-codex"}, {no_codex}},
      {{}, true, {"fake-claude", "fake-codex"}, {no_claude, no_codex}},
      {{}, false, {}, {no_claude, no_codex}},
  };
  for (const auto& c : cases) {
    const Providers providers = make_providers(finds(c.found), c.fakes, sibling);
    EXPECT_EQ(names(providers.adapters), c.adapters);
    EXPECT_EQ(providers.warnings, c.warnings);
  }
}

// The value is compared as it stands, without trimming or reading it as a number, so " 1" and "01"
// leave the switch off just as an unset variable does.
TEST(Setup, OnlyExactlyOneSwitchesTheSimulatedProvidersOn) {
  EXPECT_TRUE(fakes_enabled(env_of({{"VELLICOR_ENABLE_FAKES", "1"}})));
  for (const char* value : {"true", " 1", "1 ", "01", "", "yes", "0"}) {
    EXPECT_FALSE(fakes_enabled(env_of({{"VELLICOR_ENABLE_FAKES", value}}))) << '"' << value << '"';
  }
  EXPECT_FALSE(fakes_enabled(env_of({})));
}

// The companion's name replaces the last part of the program's path. Without a known program path,
// or with one that has no folder, the bare name is what remains.
TEST(Setup, CompanionProgramsLiveBesideTheProgram) {
  EXPECT_EQ(sibling_of(fs::path("/opt/brenmoor/bin/brenmoor"), "fake-claude"),
            fs::path("/opt/brenmoor/bin/fake-claude"));
  EXPECT_EQ(sibling_of(std::nullopt, "vellicor-brain-mcp"), fs::path("vellicor-brain-mcp"));
  EXPECT_EQ(sibling_of(fs::path("brenmoor"), "fake-codex"), fs::path("fake-codex"));
  char self[4096];
  // readlink writes no terminating zero, so the string below is built with the returned length.
  // The link names the test binary itself, beside which the companion is expected.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(sibling_executable("fake-codex"), fs::path(std::string(self, n)).parent_path() / "fake-codex");
}

// The whole argument must equal the switch; a value after it, other case or a single dash does not
// count. Repeating it changes nothing.
TEST(Setup, TheAutostartSwitchMatchesExactly) {
  EXPECT_TRUE(has_autostart_switch({"brenmoor", "--autostart"}));
  EXPECT_TRUE(has_autostart_switch({"brenmoor", "--autostart", "--autostart"}));
  EXPECT_FALSE(has_autostart_switch({"brenmoor"}));
  EXPECT_FALSE(has_autostart_switch({"brenmoor", "--autostart=1"}));
  EXPECT_FALSE(has_autostart_switch({"brenmoor", "--AUTOSTART"}));
  EXPECT_FALSE(has_autostart_switch({"brenmoor", "-autostart"}));
}

// Gives a test its own scratch folder, runtime and recording host, and the helpers to start an
// application on them and to put commands to it.
class AppSetup : public ::testing::Test {
 protected:
  // The map is the whole environment the application is given through its options, and by default
  // no agent program is found, so the developer's own settings and tools do not leak in.
  std::expected<std::unique_ptr<App>, StartFailure> setup(std::map<std::string, std::string> env,
                                                          std::vector<std::string> found = {},
                                                          std::vector<std::string> args = {"brenmoor"}) {
    AppOptions options;
    options.args = std::move(args);
    options.env = env_of(std::move(env));
    options.find_program = finds(std::move(found));
    // The tests do not create this "bin" folder, so the simulated providers' programs do not
    // exist. The autostart tests depend on that: their sessions have to fail at the start.
    options.sibling = [this](std::string_view name) { return dir_.path() / "bin" / name; };
    // A folder that is in use fails at once.
    options.data_dir_wait = std::chrono::milliseconds(0);
    return App::setup(std::move(options), host_, rt_.executor());
  }

  // Dispatches a command directly, without the origin check and parsing that a page message goes
  // through. The box is shared with the call, so an answer given on another thread can be waited
  // for here; when none comes, a failure reading "no answer" is returned and the caller's own
  // check reports it.
  Answer call(App& app, std::string name, Payload payload = Json::object()) {
    auto box = std::make_shared<AnswerBox>();
    Call c = make_call(std::move(name), std::move(payload), box);
    EXPECT_TRUE(app.dispatch(c));
    return box->wait().value_or(Answer::failure("no answer"));
  }

  // The answer to one page message.
  Answer message(App& app, std::string_view origin, std::string_view text) {
    auto box = std::make_shared<AnswerBox>();
    // The responder is handed over to the application, while the box stays shared with this
    // function, which reads the answer from it.
    app.on_page_message(origin, text, std::make_unique<testing::RecordingResponder>(box));
    return box->wait().value_or(Answer::failure("no answer"));
  }

  // The tests keep their application in a local variable, so it is destroyed before these members
  // and does not outlive its runtime or its folder.
  async::Runtime rt_{2};
  ScratchDir dir_;
  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
};

// The stored list is cut off in the middle of its JSON. The start must still succeed, and the
// broken bytes must survive under another name.
TEST_F(AppSetup, MakesTheDataFolderAndKeepsAMalformedSessionListAside) {
  const fs::path data = dir_.path() / "data";
  fs::create_directories(data);
  write_file_atomic(data / "sessions.json", "{\"sessions\": [").value();
  auto app = setup({{"VELLICOR_DATA_DIR", data.string()}});
  ASSERT_TRUE(app.has_value()) << app.error().reason;

  // Another process reads the brain while the application has it open. It sees "wal" because
  // SQLite stores that journal mode in the database file, not just in the connection that set it.
  const auto journal = run_program({"sqlite3", (data / "brain.sqlite").string(), "PRAGMA journal_mode;"});
  EXPECT_EQ(journal.output, "wal\n");
  const auto tables = run_program({"sqlite3", (data / "brain.sqlite").string(),
                                   "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;"});
  for (const char* table : {"handoffs", "notes", "projects", "tasks"}) {
    EXPECT_NE(tables.output.find(table), std::string::npos) << tables.output;
  }
  struct stat st {};
  ASSERT_EQ(::stat((data / "profiles").c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions: 0700 means that the
  // owner alone may enter the profiles folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  bool kept = false;
  for (const auto& entry : fs::directory_iterator(data)) {
    // The end of the name is not fixed, so the file is found by its prefix. Its bytes are compared
    // as well, so a file that was moved aside but changed on the way does not pass.
    if (entry.path().filename().string().starts_with("sessions.json.unreadable-")) {
      kept = read_file_or_empty(entry.path()) == "{\"sessions\": [";
    }
  }
  EXPECT_TRUE(kept) << "the malformed file is kept aside";
}

TEST_F(AppSetup, ARelativeDataFolderIsFixedAtStart) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  auto app = setup({{"VELLICOR_DATA_DIR", "relative/data"}});
  // The working folder is put back before the first assertion, since a failed ASSERT returns at
  // once and would leave later tests in the scratch folder. It also makes the checks below
  // meaningful: a path kept relative would now point somewhere else.
  fs::current_path(before);
  ASSERT_TRUE(app.has_value()) << app.error().reason;
  EXPECT_EQ((*app)->state()->supervisor->data_dir(), dir_.path() / "relative" / "data");
  EXPECT_TRUE(fs::exists(dir_.path() / "relative" / "data" / "brain.sqlite"));
}

// A regular file stands where the folder should be. Here it is enough that the failure gives some
// reason; the exact words are checked in the test of odd settings below.
TEST_F(AppSetup, FailsWhenTheDataFolderCannotBeMade) {
  write_file_atomic(dir_.path() / "file", "x").value();
  auto app = setup({{"VELLICOR_DATA_DIR", (dir_.path() / "file").string()}});
  ASSERT_FALSE(app.has_value());
  EXPECT_FALSE(app.error().reason.empty());
}

// Every file in `dir` with its bytes, and every folder, by path (a file stands for itself). The
// brain's shared-memory index and write-ahead log (`brain.sqlite-shm`, `brain.sqlite-wal`) are left
// out, but for whether the log holds frames: a running program's own reads of the brain create and
// change them at any moment (its change watcher's first read makes the empty log); a write shows in
// `brain.sqlite` or in the log.
std::map<std::string, std::string> contents_of(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // A path that is no folder, or does not exist, gives a single entry under its own path, so
  // callers can compare before and after without first asking what it is.
  if (!fs::is_directory(dir, ec)) return {{dir.string(), read_file_or_empty(dir)}};
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with("-shm")) continue;
    if (name.ends_with("-wal")) {
      // Only whether it holds anything: a write would fill it.
      std::error_code size_ec;
      const auto size = fs::file_size(it->path(), size_ec);
      if (!size_ec && size > 0) out[it->path().string()] = "(log with frames)";
      continue;
    }
    // Folders are recorded by their presence and not entered, so a change inside a subfolder does
    // not show in the comparison.
    out[it->path().string()] = it->is_regular_file() ? read_file_or_empty(it->path()) : "(folder)";
  }
  return out;
}

// A folder this process cannot write into, with a store file in it. Root writes into any folder
// whatever its mode, so it gets one of the kernel's own.
fs::path read_only_folder(const fs::path& scratch) {
  if (::geteuid() == 0) return "/proc/sys";
  const fs::path dir = scratch / "read-only";
  fs::create_directories(dir);
  write_file_atomic(dir / "sessions.json", "{\"sessions\": []}").value();
  // Comes last, as the store file could not be written afterwards. Read and execute stay, so the
  // folder can still be listed and its file opened while creating or renaming anything in it
  // fails.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  return dir;
}

// Covers an empty value, a file, a folder without write access and a name with a line break. The
// empty one counts as unset and leads to the default folder under XDG_DATA_HOME.
TEST_F(AppSetup, OddDataFolderSettingsStartWithTheDefaultOrNameTheFolder) {
  const fs::path file = dir_.path() / "a-file";
  write_file_atomic(file, "x").value();
  const fs::path read_only = read_only_folder(dir_.path());
  const fs::path with_newline = dir_.path() / "line\nbreak";
  const fs::path default_dir = dir_.path() / "xdg" / "dev.vellicor.desktop";
  const struct {
    std::string value;
    std::optional<fs::path> starts_in;  // else it fails
    std::string problem;                // what the failure says after naming the folder
  } cases[] = {
      {"", default_dir, ""},
      {file.string(), std::nullopt, " is not a folder"},
      {read_only.string(), std::nullopt, " is not writable: Permission denied"},
      {with_newline.string(), with_newline, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Taken before the start, so that a refused start can be shown to have left the path as it
    // was.
    const auto before = contents_of(c.value.empty() ? default_dir : fs::path(c.value));
    auto app = setup({{"VELLICOR_DATA_DIR", c.value}, {"XDG_DATA_HOME", (dir_.path() / "xdg").string()}});
    if (c.starts_in) {
      ASSERT_TRUE(app.has_value()) << app.error().reason;
      EXPECT_EQ((*app)->state()->supervisor->data_dir(), *c.starts_in);
      EXPECT_TRUE(fs::exists(*c.starts_in / "brain.sqlite"));
      continue;
    }
    ASSERT_FALSE(app.has_value());
    // The failure text is the folder's description followed by the problem. The flag is true
    // because in the failing cases the folder came from the variable.
    EXPECT_EQ(app.error().reason, describe_data_dir(c.value, true) + c.problem);
    EXPECT_EQ(contents_of(c.value), before);
  }
  // Deleting the file inside needs write access to its folder, so the access is given back. The
  // kernel's own folder is not the test's to change.
  if (read_only.string() != "/proc/sys") fs::permissions(read_only, fs::perms::owner_all);
}

TEST(DataFolderClaim, TheFolderIsNamedOnOneLine) {
  // The expected text is a raw string, so its \n is a backslash and an "n": the line break in the
  // path must appear escaped, and the quotes in it too. The flag adds the words that name the
  // variable.
  EXPECT_EQ(describe_data_dir("/srv/a\nb \"c\"", true),
            R"(the data folder "/srv/a\nb \"c\"" that VELLICOR_DATA_DIR names)");
  EXPECT_EQ(describe_data_dir("/home/u/.local/share/dev.vellicor.desktop", false),
            R"(the data folder "/home/u/.local/share/dev.vellicor.desktop")");
}

// A second program on the same data folder stops in setup, before it reads or writes any store.
TEST_F(AppSetup, OneProgramPerDataFolder) {
  const fs::path data = dir_.path() / "data";
  auto first = setup({{"VELLICOR_DATA_DIR", data.string()}, {"VELLICOR_ENABLE_FAKES", "1"}});
  ASSERT_TRUE(first.has_value()) << first.error().reason;
  const Answer profile = call(**first, "add_profile", Json{{"provider", "fake-claude"}, {"label", "me"}});
  ASSERT_EQ(profile.kind, Answer::Kind::json) << profile.body;
  // Taken once a profile is stored, so there is something a second start could damage. The check
  // below makes sure that the profile file is part of the comparison.
  const auto before = contents_of(data);
  ASSERT_TRUE(before.contains((data / "profiles.json").string()));

  // Both applications live in this one process, so the claim on the folder must also hold between
  // two owners in the same process. A POSIX fcntl record lock would not do that, as it belongs to
  // the process.
  auto second = setup({{"VELLICOR_DATA_DIR", data.string()}, {"VELLICOR_ENABLE_FAKES", "1"}});
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().reason,
            describe_data_dir(data, true) + " is in use by another running Brenmoor; close that one first");
  EXPECT_EQ(second.error().advice, "Brenmoor is already running on the data folder \"" + data.string() +
                                       "\". Use its window, or close it and start Brenmoor again.");
  EXPECT_EQ(contents_of(data), before);

  // Once the first has ended, the folder is free again.
  first->reset();
  auto third = setup({{"VELLICOR_DATA_DIR", data.string()}, {"VELLICOR_ENABLE_FAKES", "1"}});
  ASSERT_TRUE(third.has_value()) << third.error().reason;
  // The third application has to read the profile from disk, which shows that it outlived both the
  // refused start and the end of the first application.
  EXPECT_NE(call(**third, "snapshot").body.find(R"("label":"me")"), std::string::npos);
}

// A start stopped by the brain's refusal of its file names every file to move away for a new
// brain: the file and whichever of its -wal, -shm and -journal are there. A brain that cannot be
// read for another reason gets no such step, nor does any other failure.
TEST_F(AppSetup, ARefusedBrainNamesTheFilesToMoveAway) {
  const fs::path data = dir_.path() / "data";
  const fs::path brain = data / "brain.sqlite";
  const auto quoted = [](const fs::path& p) { return "\"" + p.string() + "\""; };
  // Makes a valid SQLite file with a table of its own instead of the brain's. The connection is
  // local and closes on return, before the application opens the file.
  const auto foreign = [&] {
    auto db = brain::Connection::open(brain, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).value();
    db.exec("CREATE TABLE inventory (item TEXT)").value();
  };
  const struct {
    std::string name;
    std::function<void()> make;
    std::string refusal;             // after the brain's path
    // The entries are endings added to the brain's path: "" stands for the brain file itself,
    // "-shm" for the file beside it.
    std::vector<std::string> files;  // to move away; none when there is no such step
  } cases[] = {
      {"another program's file", foreign, " belongs to another program; it was left as it is", {""}},
      {"another program's file with a stray -shm",
       [&] {
         foreign();
         write_file_atomic(brain.string() + "-shm", "").value();
       },
       " belongs to another program; it was left as it is",
       {"", "-shm"}},
      {"a link to a missing file",
       [&] { fs::create_symlink(data / "gone.sqlite", brain); },
       " is a symbolic link to a missing file; it was left as it is",
       {""}},
      {"a folder",
       [&] { fs::create_directories(brain); },
       " could not be checked: disk I/O error; it was left as it is",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins with an empty folder; otherwise the refused file of the case before would
    // still be there and decide the result.
    fs::remove_all(data);
    fs::create_directories(data);
    c.make();
    auto app = setup({{"VELLICOR_DATA_DIR", data.string()}});
    ASSERT_FALSE(app.has_value());
    EXPECT_EQ(app.error().reason, "database error: " + brain.string() + c.refusal);
    std::string advice;
    if (!c.files.empty()) {
      // The advice has one quoted path per line between two fixed sentences. The case with the
      // stray file therefore names brain.sqlite and then brain.sqlite-shm, and the folder case
      // expects an empty advice.
      advice = "To start with a new brain, move these files out of the data folder, then start Brenmoor again:";
      for (const auto& suffix : c.files) advice += "\n" + quoted(brain.string() + suffix);
      advice += "\nThey stay as they are; Brenmoor makes a new brain in their place.";
    }
    EXPECT_EQ(app.error().advice, advice);
  }
  // The brain's own words about a file elsewhere are no reason to move this folder's brain.
  EXPECT_EQ(supervisor_failure(
                "database error: /elsewhere/brain.sqlite belongs to another program; it was left as it is", data)
                .advice,
            "");
}

// A data folder copied while the program ran, without the brain's -shm as backups and sync tools
// often copy it: the next start takes the brain with every row, the newest only in its -wal.
TEST_F(AppSetup, ABrainCopiedWithoutItsShmStartsWithItsRows) {
  const fs::path running = dir_.path() / "running";
  const fs::path copy = dir_.path() / "copy";
  fs::create_directories(running);
  fs::create_directories(copy);
  {
    auto brain = brain::Brain::open(running / "brain.sqlite");
    ASSERT_TRUE(brain.has_value()) << brain.error().message();
    ASSERT_TRUE((*brain)->upsert_project("web", "Web", "/src/web").has_value());
    // The copy is made while the brain is still open. Closing the last connection makes SQLite
    // move the log into the main file and delete it, and the test would then no longer cover a row
    // that is only in the -wal.
    for (const char* name : {"brain.sqlite", "brain.sqlite-wal"}) fs::copy_file(running / name, copy / name);
  }
  auto app = setup({{"VELLICOR_DATA_DIR", copy.string()}});
  ASSERT_TRUE(app.has_value()) << app.error().reason;
  EXPECT_NE(call(**app, "snapshot").body.find(R"("id":"web")"), std::string::npos);
}

TEST_F(AppSetup, TheSnapshotListsTheSimulatedProvidersAndBothWarnings) {
  auto app = setup({{"VELLICOR_DATA_DIR", (dir_.path() / "data").string()}, {"VELLICOR_ENABLE_FAKES", "1"}});
  ASSERT_TRUE(app.has_value()) << app.error().reason;
  const Answer answer = call(**app, "snapshot");
  // The whole body is compared, so the order of the keys counts as well. The raw strings use the
  // delimiter j because the text contains )" after FAKE, which would end a plain raw string too
  // early.
  EXPECT_EQ(answer.body,
            R"j({"providers":[{"fake":true,"id":"fake-claude","name":"Claude (FAKE)"},)j"
            R"j({"fake":true,"id":"fake-codex","name":"Codex (FAKE)"}],)j"
            R"j("missing_providers":["Claude Code (claude) was not found","Codex (codex) was not found"],)j"
            R"j("profiles":[],"projects":[],"sessions":[],"approvals":[]})j");
}

// Sends good and bad messages through the entry point the page uses and compares the refusals word
// for word, since each kind has its own text.
TEST_F(AppSetup, EveryPageMessageTakesOneRoad) {
  auto app = setup({{"VELLICOR_DATA_DIR", (dir_.path() / "data").string()}});
  ASSERT_TRUE(app.has_value()) << app.error().reason;
  App& a = **app;
  const std::string page = "vellicor://localhost/index.html";
  // Apart from its origin this message is the same as the last one in the test, which succeeds, so
  // the origin alone causes the refusal.
  EXPECT_EQ(message(a, "https://example.com/", R"({"cmd":"snapshot","load":1,"args":{}})").body,
            "calls are accepted only from the app's own page");
  EXPECT_EQ(message(a, page, "not json").body, "malformed IPC message");
  EXPECT_EQ(message(a, page, R"({"cmd":"Snapshot","load":1,"args":{}})").body, "Command Snapshot not found");
  EXPECT_EQ(message(a, page, R"({"cmd":"plugin:dialog|message","load":1,"args":{}})").body,
            "Command plugin:dialog|message not allowed");
  EXPECT_EQ(message(a, page, R"({"cmd":"plugin:dialog|open","load":1,"args":{"options":{"directory":true}}})").body,
            "null");
  // The count covers the messages so far, so it also shows that the refused dialog command before
  // this one opened nothing.
  EXPECT_EQ(host_->dialogs(), 1);
  const Answer snapshot = message(a, page, R"({"cmd":"snapshot","load":1,"args":{}})");
  EXPECT_EQ(snapshot.kind, Answer::Kind::json);
  EXPECT_TRUE(snapshot.body.starts_with(R"({"providers":[],)")) << snapshot.body;
}

// Two stored sessions of a simulated provider whose program does not exist: each start fails, but
// each first shows "starting", so the order of the starts can be read from the status events.
class Autostart : public AppSetup {
 protected:
  // The application made here is local and ends with this function. That frees the data folder for
  // the test's own application, which does not wait for a folder in use.
  void SetUp() override {
    auto app = setup(env());
    ASSERT_TRUE(app.has_value()) << app.error().reason;
    App& a = **app;
    const auto repo = init_project_repo(dir_.path(), "App");
    ASSERT_TRUE(repo.has_value());
    ASSERT_EQ(call(a, "add_project", Json{{"name", "App"}, {"path", repo->string()}}).kind, Answer::Kind::json);
    const Answer profile = call(a, "add_profile", Json{{"provider", "fake-claude"}, {"label", "me"}});
    ASSERT_EQ(profile.kind, Answer::Kind::json) << profile.body;
    // Created against name order on purpose: if the sessions were started in the order of
    // creation, "b second" would come first and the test would fail.
    for (const char* name : {"b second", "a first"}) {
      const Json spec = {{"id", ""},
                         {"name", name},
                         {"provider", "fake-claude"},
                         {"project_id", "app"},
                         {"profile_id", Json::parse(profile.body)["id"]},
                         {"branch", ""},
                         {"use_worktree", false}};
      const Answer made = call(a, "create_session", Json{{"spec", spec}});
      ASSERT_EQ(made.kind, Answer::Kind::json) << made.body;
      // The spec leaves the id empty, so it is taken from the answer; status events carry this id
      // and not the name.
      ids_[name] = Json::parse(made.body)["id"];
    }
  }

  // Shared by SetUp and the tests, so that the second start opens the same folder and finds the
  // stored sessions.
  std::map<std::string, std::string> env() {
    return {{"VELLICOR_DATA_DIR", (dir_.path() / "data").string()}, {"VELLICOR_ENABLE_FAKES", "1"}};
  }

  std::expected<std::unique_ptr<App>, StartFailure> setup_with(std::vector<std::string> args) {
    return setup(env(), {}, std::move(args));
  }

  // The status payloads of the stored sessions, in the order they reached the page.
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    for (const auto& e : host_->events()) {
      for (const auto& [name, id] : ids_) {
        // Picks out status events of this session by their text before parsing, which relies on
        // "session_id" following "type" directly in the payload. The result reads like "a first
        // starting".
        if (e.payload.find(R"("type":"status","session_id":")" + id) == std::string::npos) continue;
        out.push_back(name + " " + Json::parse(e.payload)["status"].get<std::string>());
      }
    }
    return out;
  }

  std::map<std::string, std::string> ids_;
};

TEST_F(Autostart, StartsTheStoredSessionsOneAfterAnotherInNameOrder) {
  // A new recorder leaves out the events of SetUp. It must be in place before the start below,
  // which hands the current host to the application.
  host_ = std::make_shared<RecordingHost>();
  auto app = setup_with({"brenmoor", "--autostart"});
  ASSERT_TRUE(app.has_value()) << app.error().reason;
  // The starts run in the background, so the test waits for four statuses: "starting" and the one
  // that follows it, for each of the two sessions.
  ASSERT_TRUE(vellicor::testing::eventually([&] { return statuses().size() >= 4; }, std::chrono::seconds(20)));
  const auto seen = statuses();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], "a first starting");
  // The status after "starting" may have any other name, but it must belong to the same session.
  // Together with the next line this shows that the second start waits for the first to be over.
  EXPECT_TRUE(seen[1].starts_with("a first ") && seen[1] != "a first starting") << seen[1];
  EXPECT_EQ(seen[2], "b second starting");
  EXPECT_TRUE(seen[3].starts_with("b second ") && seen[3] != "b second starting") << seen[3];
}

TEST_F(Autostart, OnlyTheExactSwitchStartsAnything) {
  for (const char* arg : {"--autostart=1", "--AUTOSTART"}) {
    host_ = std::make_shared<RecordingHost>();
    auto app = setup_with({"brenmoor", arg});
    ASSERT_TRUE(app.has_value()) << app.error().reason;
    // That nothing happens can only be seen by waiting: a start begun by mistake gets half a
    // second to show its "starting" status.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(statuses().empty()) << arg;
  }
}

// Sets a status on the supervisor directly, for an id without a stored session, and expects the
// event at the host in its exact text; the missing detail becomes null.
TEST_F(AppSetup, SupervisorEventsReachThePage) {
  auto app = setup({{"VELLICOR_DATA_DIR", (dir_.path() / "data").string()}});
  ASSERT_TRUE(app.has_value()) << app.error().reason;
  (*app)->state()->supervisor->set_status("s1", SessionStatus::idle, std::nullopt);
  EXPECT_TRUE(host_->wait_for_event(R"({"type":"status","session_id":"s1","status":"idle","detail":null})"));
}

}  // namespace
}  // namespace vellicor::shell
