/*
 * Drives a real Supervisor through its public methods against real folders, JSON files and Git
 * repositories. Tests about stored state write sessions.json before start(), because the
 * supervisor reads it while it is being made; files written later are not picked up by these
 * tests. From there a test calls a method and compares what it returned with what was left in
 * memory, on disk and in the queue that events() drains. Coroutines go through run(), which gives
 * their result back to the test thread. Reports sent through a StatusSender arrive on their own
 * time and have to be polled for.
 */
#include "core/supervisor/supervisor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "core/base/files.h"
#include "core/git/git.h"
#include "core/testing/supervisor_fixture.h"

namespace vellicor::supervisor {

using git::run_git;
using records::ProfileStatus;
using records::SessionStatus;
using records::SupervisorEvent;

namespace {

namespace fs = std::filesystem;
using proc::report_status;
using proc::StatusSender;
using testing::SupervisorTest;

// Parent folders are made first because std::ofstream does not create them, and a test may write
// before start() has made the data folder. Binary mode keeps the bytes exactly as given. An
// existing file is replaced.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST_F(SupervisorTest, EmptyDataFolderGivesNothingAndAPrivateProfilesFolder) {
  start();
  EXPECT_TRUE(supervisor_->sessions().empty());
  EXPECT_TRUE(supervisor_->profiles().empty());
  struct stat st {};
  // A fatal assertion, since the mode below means nothing if the call failed.
  ASSERT_EQ(::stat((data_ / "profiles").c_str(), &st), 0);
  // The mask drops the file type bits, which st_mode carries too, and leaves the permissions:
  // everything for the owner, nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SupervisorTest, GarbageSessionsFileGivesNoSessionsAndIsKept) {
  write(data_ / "sessions.json", "{not json");
  ::testing::internal::CaptureStderr();
  // The capture has to begin before this call, as the file is read in here. Fetching the captured
  // text below also ends the capture.
  start();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(supervisor_->sessions().empty());
  int kept = 0;
  // The kept file's name continues after this prefix, so the test matches the start of the name
  // and counts. Exactly one copy must remain; none would mean that the user's data was lost.
  for (const auto& e : fs::directory_iterator(data_))
    if (e.path().filename().string().starts_with("sessions.json.unreadable-")) ++kept;
  EXPECT_EQ(kept, 1);
}

TEST_F(SupervisorTest, DataFolderThatIsAFileFailsWithTheSystemsText) {
  // A regular file now sits where the data folder belongs, so nothing can be created below it. The
  // test calls create() itself because it needs the returned error.
  write(data_, "x");
  SupervisorConfig config;
  config.data_dir = data_;
  auto made = Supervisor::create(std::move(config), std::nullopt, rt_.executor());
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), "Not a directory");
}

TEST_F(SupervisorTest, StoredSessionsLoadStoppedWithTheirProvidersFakeFlag) {
  // Three rows but two ids: "a1" comes twice, with a different name and provider each time.
  write(data_ / "sessions.json", R"({"sessions": [
    {"id": "a1", "name": "one", "provider": "fake-codex", "project_id": "p", "profile_id": "x", "branch": "b"},
    {"id": "a2", "name": "two", "provider": "nope", "project_id": "p", "profile_id": "x", "branch": "b"},
    {"id": "a1", "name": "later", "provider": "codex", "project_id": "p", "profile_id": "x", "branch": "b"}]})");
  // Both providers have an adapter, so the fake flag shows which "a1" row won: the first would
  // give true, the last gives false. "nope" has no adapter at all.
  start({"codex", "fake-codex"});
  const auto sessions = supervisor_->sessions();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].spec.name, "later") << "a later spec with the same id replaces the earlier";
  EXPECT_FALSE(sessions[0].fake);
  EXPECT_EQ(sessions[1].spec.name, "two");
  EXPECT_FALSE(sessions[1].fake) << "no adapter has the provider";
  for (const auto& s : sessions) EXPECT_EQ(s.status, SessionStatus::stopped);
}

TEST_F(SupervisorTest, SetStatusSendsOnlyOnChange) {
  write(data_ / "sessions.json", R"({"sessions": [
    {"id": "s1", "name": "one", "provider": "claude", "project_id": "p", "profile_id": "x", "branch": "b"}]})");
  start();
  // Four calls, three events: the first changes the status, the second repeats it and is dropped,
  // the third changes only the detail, which counts as a change, and the fourth names an id
  // without a record but is still sent.
  supervisor_->set_status("s1", SessionStatus::running, std::nullopt);
  supervisor_->set_status("s1", SessionStatus::running, std::nullopt);
  supervisor_->set_status("s1", SessionStatus::running, "with detail");
  supervisor_->set_status("ghost", SessionStatus::idle, std::nullopt);
  const auto got = events();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(*got[0].get_if<SupervisorEvent::Status>(),
            (SupervisorEvent::Status{"s1", SessionStatus::running, std::nullopt}));
  EXPECT_EQ(*got[1].get_if<SupervisorEvent::Status>(),
            (SupervisorEvent::Status{"s1", SessionStatus::running, "with detail"}));
  EXPECT_EQ(got[2].get_if<SupervisorEvent::Status>()->session_id, "ghost");
  EXPECT_EQ(supervisor_->sessions().size(), 1u) << "an unknown id stores nothing";
  EXPECT_EQ(supervisor_->sessions()[0].detail, "with detail");
}

TEST_F(SupervisorTest, StatusTaskAppliesReportsUntilTheSupervisorIsGone) {
  write(data_ / "sessions.json", R"({"sessions": [
    {"id": "s1", "name": "one", "provider": "claude", "project_id": "p", "profile_id": "x", "branch": "b"}]})");
  start();
  const StatusSender reports = supervisor_->status_sender();
  // This only queues the report; the record changes later on another thread of control, hence the
  // polling below.
  report_status("s1", reports, SessionStatus::idle, std::nullopt);
  // The status task applies the report in its own time; the record and its event change together.
  ASSERT_TRUE(testing::eventually([&] { return supervisor_->sessions()[0].status == SessionStatus::idle; }));
  auto got = events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].get_if<SupervisorEvent::Status>()->status, SessionStatus::idle);

  // Taken before the reset so that expired() can tell whether the fixture held the last strong
  // reference. If the task held one as well, the supervisor would never go away while a sender
  // exists.
  std::weak_ptr<Supervisor> weak = supervisor_;
  supervisor_.reset();
  EXPECT_TRUE(weak.expired()) << "the status task holds no strong reference";
  // The sender outlives the supervisor, and a report through it must then be harmless.
  report_status("s1", reports, SessionStatus::running, std::nullopt);
  // That nothing arrives can only be shown by waiting a while, so this wait is spent in full when
  // the test passes.
  EXPECT_TRUE(events(std::chrono::milliseconds(100)).empty());
}

TEST_F(SupervisorTest, SortOrders) {
  write(data_ / "sessions.json", R"({"sessions": [
    {"id": "s1", "name": "alphabet", "provider": "claude", "project_id": "p", "profile_id": "x", "branch": "b"},
    {"id": "s2", "name": "alpha", "provider": "claude", "project_id": "p", "profile_id": "x", "branch": "b"},
    {"id": "s3", "name": "Beta", "provider": "claude", "project_id": "p", "profile_id": "x", "branch": "b"}]})");
  // Neither the providers here nor the sessions above are given in sorted order, and the session
  // ids run against their names, so a list that kept its input order or sorted by id would fail.
  start({"fake-codex", "codex", "fake-claude", "claude"});
  std::vector<std::string> names;
  for (const auto& s : supervisor_->sessions()) names.push_back(s.spec.name);
  // Names compare byte by byte: "B" comes before "a" because capitals have lower codes, and
  // "alpha" comes before "alphabet" because it is a prefix of it.
  EXPECT_EQ(names, (std::vector<std::string>{"Beta", "alpha", "alphabet"}));
  std::vector<std::string> ids;
  for (const auto& p : supervisor_->providers()) ids.push_back(p.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"claude", "codex", "fake-claude", "fake-codex"}));
  EXPECT_EQ(dump_compact(to_json(supervisor_->providers()[2])),
            R"({"fake":true,"id":"fake-claude","name":"Scripted"})");
}

TEST_F(SupervisorTest, AddProfileStoresTrimmedLabelAndConfig) {
  start();
  auto added = supervisor_->add_profile("codex", "  Work ");
  ASSERT_TRUE(added.has_value()) << added.error().message();
  EXPECT_EQ(added->label, "Work");
  // regex_match needs the whole string to fit: the provider, a dash and exactly eight lowercase
  // hex digits.
  EXPECT_TRUE(std::regex_match(added->id, std::regex("codex-[0-9a-f]{8}")));
  EXPECT_TRUE(fs::exists(added->dir / "codex" / "config.toml"));
  const auto stored = read_file_or_empty(data_ / "profiles.json");
  // The space after the colon is part of the search, so this also depends on the file being
  // written in the indented form and not the compact one.
  EXPECT_NE(stored.find("\"label\": \"Work\""), std::string::npos);
  ASSERT_EQ(supervisor_->profiles().size(), 1u);
  EXPECT_EQ(supervisor_->profiles()[0].second, ProfileStatus::unknown());
  EXPECT_TRUE(events(std::chrono::milliseconds(50)).empty()) << "adding a profile sends no event";
}

TEST_F(SupervisorTest, AddProfileWithUnknownProviderCreatesNothing) {
  start();
  auto added = supervisor_->add_profile("nope", "x");
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error().message(), "provider nope is not available");
  EXPECT_FALSE(fs::exists(data_ / "profiles.json"));
  // The marker file is the only entry allowed here; a folder for the refused profile would show up
  // as a second name.
  for (const auto& e : fs::directory_iterator(data_ / "profiles"))
    EXPECT_EQ(e.path().filename(), ".owner-only-v1") << "no profile folder was made";
}

TEST_F(SupervisorTest, AddProfileUndoesWhenTheStoreCannotBeWritten) {
  start();
  // Made after start(), so that loading does not meet it. A file can be neither opened for writing
  // nor renamed onto a folder, so the save must fail, and the profile must then leave the
  // in-memory list too.
  fs::create_directories(data_ / "profiles.json" / "blocker");  // a folder where the file belongs
  auto added = supervisor_->add_profile("claude", "x");
  ASSERT_FALSE(added.has_value());
  EXPECT_TRUE(supervisor_->profiles().empty());
}

TEST_F(SupervisorTest, CheckProfileSendsCheckingThenTheAdaptersState) {
  start();
  const auto profile = supervisor_->add_profile("claude", "me").value();
  // Set before the check runs, because check_profile asks the adapter and passes on its answer as
  // the second event.
  adapters_[0]->set_status(ProfileStatus::signed_out());
  auto result = run(supervisor_->check_profile(profile.id));
  // Two layers: the outer optional comes from run(), the inner result from check_profile. Hence
  // the double dereference below.
  ASSERT_TRUE(result && result->has_value());
  EXPECT_EQ(**result, ProfileStatus::signed_out());
  const auto got = events();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].get_if<SupervisorEvent::Profile>()->status, ProfileStatus::checking());
  EXPECT_EQ(got[1].get_if<SupervisorEvent::Profile>()->status, ProfileStatus::signed_out());
  EXPECT_EQ(supervisor_->profiles()[0].second, ProfileStatus::signed_out());

  // A well-formed id that was never added. It has to fail before the checking event is sent, or
  // listeners would see a profile that does not exist.
  auto missing = run(supervisor_->check_profile("claude-00000000"));
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->error().message(), "profile claude-00000000 not found");
  EXPECT_TRUE(events(std::chrono::milliseconds(50)).empty());
}

TEST_F(SupervisorTest, AddProjectRefusesAPlainFolder) {
  start();
  // The folder exists, so the refusal is about the missing repository and not about a missing
  // path.
  fs::create_directories(root_ / "plain");
  auto added = supervisor_->add_project("Plain", root_ / "plain");
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error().message(), (root_ / "plain").string() + " is not a Git repository");
}

TEST_F(SupervisorTest, CreateProjectMakesARepositoryWithOneCommit) {
  start();
  // One name gives three forms: "  My App " is trimmed to "My App" for the display name and the
  // folder, and turned into the slug "my-app" for the id.
  auto made = supervisor_->create_project("  My App ", root_);
  ASSERT_TRUE(made.has_value()) << made.error().message();
  EXPECT_EQ(made->id, "my-app");
  EXPECT_EQ(made->name, "My App");
  EXPECT_EQ(read_file_or_empty(root_ / "My App" / "README.md"), "# My App\n");
  EXPECT_EQ(run_git(root_ / "My App", {"rev-list", "--count", "HEAD"}).value_or(""), "1");
  // Only spaces, so nothing is left after trimming.
  EXPECT_EQ(supervisor_->create_project("   ", root_).error().message(), "give the project a name");
}

TEST_F(SupervisorTest, ProjectIdOfAnotherRepositoryIsRefused) {
  start();
  auto first = supervisor_->create_project("App", root_);
  ASSERT_TRUE(first.has_value());
  // The same repository again keeps one project.
  auto again = supervisor_->add_project("App", root_ / "App");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->repo_path, first->repo_path);
  fs::create_directories(root_ / "other");
  ASSERT_TRUE(run_git(root_ / "other", {"init", "-q"}).has_value());
  // "App" and "app" both give the id "app". The same id with the same repository was accepted
  // above; with a different one it must be refused, or the stored project would silently point
  // elsewhere.
  auto other = supervisor_->add_project("app", root_ / "other");
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().message(), "project app already belongs to " + (root_ / "App").string());
  EXPECT_EQ(supervisor_->brain()->project("app")->repo_path, (root_ / "App").string());
}

TEST_F(SupervisorTest, CreatingAProjectWhoseIdNamesAnotherRepositoryMakesNoFolder) {
  start();
  ASSERT_TRUE(supervisor_->create_project("App", root_).has_value());
  fs::create_directories(root_ / "elsewhere");
  // The id clash has to be found before anything is made on disk; otherwise a refused call would
  // leave a new repository behind.
  auto again = supervisor_->create_project("app", root_ / "elsewhere");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "project app already belongs to " + (root_ / "App").string());
  EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "app"));
  EXPECT_EQ(supervisor_->brain()->project("app")->repo_path, (root_ / "App").string());
}

TEST_F(SupervisorTest, AddTask) {
  start();
  // Both inputs are wrong here, and the title's error wins: the title is checked before the
  // project is looked up.
  EXPECT_EQ(supervisor_->add_task("missing", "  ", "").error().message(), "invalid input: task title is empty");
  EXPECT_EQ(supervisor_->add_task("missing", "t", "").error().message(), "project missing not found");
  ASSERT_TRUE(supervisor_->create_project("App", root_).has_value());
  auto task = supervisor_->add_task("app", "Write tests", "all of them");
  ASSERT_TRUE(task.has_value()) << task.error().message();
  EXPECT_EQ(task->created_by, "you (user)");
  const auto got = events();
  // One event for the whole test: the two refused calls add none, and making the project and
  // adding the task give one between them.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].get_if<SupervisorEvent::BrainChanged>()->project_id, "app");
}

}  // namespace
}  // namespace vellicor::supervisor
