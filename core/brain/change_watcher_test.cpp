#include "core/brain/change_watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/brain/brain.h"
#include "core/testing/kit.h"

namespace vellicor::brain {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ScratchDir;

// The watcher's calls, with the time of each.
class RecordingChanges {
 public:
  std::function<void()> callback() {
    return [this] { changes_.record(Clock::now()); };
  }
  std::vector<Clock::time_point> events() const { return changes_.items(); }
  std::vector<Clock::time_point> wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
    return changes_.wait_for(count, timeout);
  }

 private:
  testing::Recorder<Clock::time_point> changes_;
};

// Counts how often the watcher reads the version, so a test can see it wake (or not).
class CountingReader {
 public:
  explicit CountingReader(DataVersionReader inner) : inner_(std::move(inner)) {}

  DataVersionReader reader() {
    return [this] {
      ++begun_;
      auto v = inner_();
      ++reads_;
      return v;
    };
  }
  int reads() const { return reads_.load(); }
  // Reads begun, the one under way included.
  int begun() const { return begun_.load(); }
  // Waits until at least `n` reads happened.
  bool wait_reads(int n, std::chrono::milliseconds timeout = 5s) const {
    return testing::eventually([&] { return reads_.load() >= n; }, timeout);
  }

 private:
  DataVersionReader inner_;
  std::atomic<int> begun_{0};
  std::atomic<int> reads_{0};
};

// Runs SQL through the sqlite3 program: another process writing the brain.
testing::ProgramRun run_sqlite3(const std::filesystem::path& db, const std::string& sql) {
  return testing::run_program({"sqlite3", "-batch", db.string(), sql});
}

void touch(const std::filesystem::path& p) { std::ofstream(p, std::ios::app) << "x"; }

class ChangeWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Brain::open(db_);
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    brain_ = std::move(*opened);
    ASSERT_TRUE(brain_->upsert_project("web", "Web", "/src/web").has_value());
  }

  // Starts the watcher over the real brain and waits until it has read its first version.
  std::unique_ptr<ChangeWatcher> start(std::chrono::milliseconds settle = kSettleTime) {
    auto watcher = std::make_unique<ChangeWatcher>(dir_.path(), counter_.reader(), events_.callback(), settle);
    EXPECT_TRUE(counter_.wait_reads(1));
    return watcher;
  }

  // Writes the way an agent's MCP server does: synchronous NORMAL, so a commit is visible right
  // after its write to the -wal file. (With the sqlite3 program's default FULL, the commit becomes
  // visible only after an fsync, which on a loaded machine can outlast the settle time.)
  void insert_note_elsewhere() {
    const auto run = run_sqlite3(db_,
                                 "PRAGMA synchronous=NORMAL;"
                                 "INSERT INTO notes (project_id,kind,body,author,author_session,created_at) "
                                 "VALUES ('web','info','from an agent','claude','s1',1);");
    ASSERT_EQ(run.exit_code, 0) << run.output;
  }

  ScratchDir dir_;
  std::filesystem::path db_ = dir_.path() / "brain.sqlite";
  std::shared_ptr<Brain> brain_;
  RecordingChanges events_;
  CountingReader counter_{[this] { return data_version_reader(brain_)(); }};
};

TEST_F(ChangeWatcherTest, CommitByAnotherProcessGivesOneEventAfterTheSettleTime) {
  auto watcher = start();
  const auto before = Clock::now();
  insert_note_elsewhere();

  // The commit's change wakes the watcher (nothing polls), which reads after the settle time.
  const auto events = events_.wait_for(1, 10s);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_GE(events[0] - before, 120ms);

  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(events_.events().size(), 1u);
}

TEST_F(ChangeWatcherTest, BurstOfCommitsGivesOneEvent) {
  // Ten separate commits of one sqlite3 run fall into one settle time and give one event. A loaded
  // machine can stretch the run past the settle time; such a try (the watcher read before the run
  // had ended) shows nothing, so it is made again with a longer settle time.
  int tries = 0;
  for (auto settle = 1000ms;; settle *= 4) {
    ++tries;
    RecordingChanges events;
    CountingReader counter(data_version_reader(brain_));
    ChangeWatcher watcher(dir_.path(), counter.reader(), events.callback(), settle);
    ASSERT_TRUE(counter.wait_reads(1));
    std::string ten = "PRAGMA synchronous=NORMAL;";
    for (int i = 0; i < 10; ++i) {
      ten += "INSERT INTO tasks (project_id,title,created_by,updated_at) VALUES ('web','t" + std::to_string(i) +
             "','claude (claude)',1);";
    }
    const auto run = run_sqlite3(db_, ten + "SELECT count(*) FROM tasks;");
    const bool read_during_the_run = counter.begun() > 1;
    ASSERT_EQ(run.exit_code, 0) << run.output;
    ASSERT_EQ(run.output, std::to_string(10 * tries) + "\n");
    if (read_during_the_run && settle < 16s) continue;
    ASSERT_FALSE(read_during_the_run) << "the watcher read during the run, even with a settle time of "
                                      << settle.count() << " ms";

    EXPECT_EQ(events.wait_for(1, settle + 10s).size(), 1u);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(events.events().size(), 1u);

    // The next change after the burst is reported again.
    insert_note_elsewhere();
    EXPECT_EQ(events.wait_for(2, settle + 10s).size(), 2u);
    break;
  }
}

TEST_F(ChangeWatcherTest, OtherFilesDoNotWakeAndOwnWritesEmitNothing) {
  auto watcher = start(10ms);

  for (const char* name : {"sessions.json", "BRAIN.SQLITE", "Brain.sqlite-wal", "brain.sqlit", "profiles.json"}) {
    touch(dir_.path() / name);
  }
  std::filesystem::create_directory(dir_.path() / "sessions");
  std::filesystem::rename(dir_.path() / "sessions.json", dir_.path() / "sessions.json.old");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(counter_.reads(), 1);

  // Our own connection's commit writes brain.sqlite-wal: the watcher wakes and reads, but the
  // version has not moved for this connection.
  ASSERT_TRUE(brain_->add_task("web", "from the user", "", {"you", "user", "ui"}).has_value());
  ASSERT_TRUE(counter_.wait_reads(2));

  // Any file whose name begins with brain.sqlite wakes it.
  const int reads = counter_.reads();
  touch(dir_.path() / "brain.sqlite-journal");
  EXPECT_TRUE(counter_.wait_reads(reads + 1));
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(ChangeWatcherTest, IdleWatcherDoesNotPoll) {
  auto watcher = start();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(counter_.reads(), 1);  // only the first read
}

TEST(BrainFiles, AreTheDatabaseAndItsCompanionsByteForByte) {
  for (const char* name : {"brain.sqlite", "brain.sqlite-wal", "brain.sqlite-shm", "brain.sqlite-journal"}) {
    EXPECT_TRUE(is_brain_file(name)) << name;
  }
  for (const char* name : {"BRAIN.SQLITE", "Brain.sqlite-wal", "brain.sqlit", "sessions.json", ""}) {
    EXPECT_FALSE(is_brain_file(name)) << name;
  }
}

TEST(ChangeWatcherSetupTest, FolderThatCannotBeWatchedEndsTheThreadQuietly) {
  ScratchDir dir;
  touch(dir.path() / "plain-file");
  RecordingChanges events;
  for (const auto& folder : {dir.path() / "missing", dir.path() / "plain-file"}) {
    SCOPED_TRACE(folder);
    const os::StopSignal stop;
    int reads = 0;
    // Returns on its own, without a stop request.
    watch_for_changes(
        folder,
        [&]() -> std::optional<std::int64_t> {
          ++reads;
          return 1;
        },
        events.callback(), stop);
    EXPECT_EQ(reads, 0);
    // The same through the owning object: its thread has ended, and stopping it is harmless.
    ChangeWatcher watcher(
        folder, [&] { return std::optional<std::int64_t>(++reads); }, events.callback());
  }
  EXPECT_TRUE(events.events().empty());
}

// A scripted version source: a failed read sends nothing and keeps the last version, so the next
// successful read after a later wake-up emits if the version moved meanwhile.
TEST(ChangeWatcherVersionTest, FailedReadIsSkippedAndTheNextMoveIsReported) {
  ScratchDir dir;
  RecordingChanges events;
  std::mutex m;
  std::vector<std::optional<std::int64_t>> script = {5, std::nullopt, 5, 6, 6, 7};
  std::size_t next = 0;
  CountingReader counter([&]() -> std::optional<std::int64_t> {
    std::lock_guard lock(m);
    return next < script.size() ? script[next++] : std::optional<std::int64_t>(7);
  });
  const auto wal = dir.path() / "brain.sqlite-wal";
  touch(wal);
  ChangeWatcher watcher(dir.path(), counter.reader(), events.callback(), 20ms);
  ASSERT_TRUE(counter.wait_reads(1));

  const std::size_t want_events[] = {0, 0, 1, 1, 2};  // after the reads nullopt, 5, 6, 6, 7
  for (int wake = 0; wake < 5; ++wake) {
    SCOPED_TRACE(wake);
    // A time stamp change is one notification, so each round is exactly one wake-up.
    std::filesystem::last_write_time(wal, std::filesystem::file_time_type::clock::now());
    ASSERT_TRUE(counter.wait_reads(wake + 2));
    // An event is emitted just after its read; a wrong one shows up in a later round's count.
    EXPECT_EQ(events.wait_for(want_events[wake], 5s).size(), want_events[wake]);
  }
}

TEST(ChangeWatcherStopTest, StopsPromptlyWhileSettling) {
  ScratchDir dir;
  RecordingChanges events;
  CountingReader counter([] { return std::optional<std::int64_t>(1); });
  auto watcher = std::make_unique<ChangeWatcher>(dir.path(), counter.reader(), events.callback(), 1h);
  ASSERT_TRUE(counter.wait_reads(1));
  touch(dir.path() / "brain.sqlite");
  std::this_thread::sleep_for(50ms);  // now inside the (long) settle time
  const auto before = Clock::now();
  watcher.reset();
  EXPECT_LT(Clock::now() - before, 60s) << "it waited for the settle time";
  EXPECT_EQ(counter.reads(), 1);
}

}  // namespace
}  // namespace vellicor::brain
