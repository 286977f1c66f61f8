// The supervisor's tables and the data folder's layout.

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "core/supervisor/data_layout.h"
#include "core/supervisor/run_table.h"
#include "core/testing/supervisor_fixture.h"

namespace vellicor::supervisor {

using records::event_channel;
using records::SessionRecord;
using records::SessionStatus;
using records::SupervisorEvent;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::SupervisorTest;

TEST(DataLayoutTest, WorktreeFolderOnlyForSlugProjectIds) {
  const DataLayout layout("/data");
  // The folder name is the session's name as a slug plus the first six characters of its id: "Fix
  // the bug!" and "abcdef123456" give "fix-the-bug-abcdef". A shorter id, as in the next case, is
  // used whole.
  EXPECT_EQ(layout.worktree("my-app", "Fix the bug!", "abcdef123456").value(),
            fs::path("/data/worktrees/my-app/fix-the-bug-abcdef"));
  EXPECT_EQ(layout.worktree("app", "x", "abc").value(), fs::path("/data/worktrees/app/x-abc"));
  // The project id becomes a path component. ".." and "../etc" would climb out of the worktrees
  // folder, and "/abs" would replace the base path altogether when joined. The others are simply
  // not slugs: a capital, a slash, nothing, a leading dash.
  for (const std::string_view bad : {"..", "../etc", "/abs", "App", "a/b", "", "-a"}) {
    EXPECT_FALSE(layout.worktree(bad, "x", "abcdef").has_value()) << bad;
  }
  EXPECT_EQ(layout.conversation_marker("s1"), fs::path("/data/sessions/s1/had-conversation"));
}

// Both receivers are locals and die on return, so the run looks like one whose process side has
// already gone: input finds a closed channel and a stop finds no listener.
RunningSession a_run(std::string token) {
  auto [input, input_rx] = async::unbounded_channel<std::string>();
  auto [stop, stop_rx] = async::watch_channel(false);
  return {std::move(input), std::move(stop), std::move(token)};
}

TEST(RunTableTest, ReservationsAndGenerations) {
  RunTable runs;
  {
    // Lives only in this block; leaving it without attach() is what releases the id.
    auto first = runs.reserve("s");
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(runs.reserve("s").has_value()) << "one start at a time";
    EXPECT_TRUE(runs.contains("s"));
    EXPECT_EQ(runs.request_stop("s"), std::nullopt) << "nothing runs yet";
    EXPECT_EQ(runs.send_input("s", "x"), RunTable::InputResult::not_running);
  }
  EXPECT_FALSE(runs.contains("s")) << "a reservation that was not attached is released";

  auto second = runs.reserve("s");
  // Kept because the reservation is dropped below, while finish() must still be given the
  // generation of the run it ends.
  const std::uint64_t old = second->generation();
  second->attach(a_run("t1"));
  second.reset();
  EXPECT_TRUE(runs.contains("s")) << "an attached run stays until it is finished";
  EXPECT_EQ(runs.send_input("s", "x"), RunTable::InputResult::closed) << "its receiver is gone";
  EXPECT_EQ(runs.request_stop("s"), std::nullopt) << "no receiver listens for the stop";
  // A generation that does not match removes nothing, so the next call still finds the run and its
  // token.
  EXPECT_EQ(runs.finish("s", old + 1), std::nullopt);
  const auto ended = runs.finish("s", old);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->hook_token, "t1");

  auto third = runs.reserve("s");
  EXPECT_GT(third->generation(), old);
  // The case generations exist for: the first run's end is reported late, when a new start already
  // holds the same id.
  EXPECT_EQ(runs.finish("s", old), std::nullopt) << "the old run's end does not remove the new start";
  EXPECT_TRUE(runs.contains("s"));
}

// Gives these tests a suite name of their own while they use the fixture's folders.
class SessionTableTest : public SupervisorTest {};

TEST_F(SessionTableTest, EndOfAnOlderRunChangesNothing) {
  // The table is used without start(), so the test makes the folder itself.
  fs::create_directories(data_);
  SessionTable table(data_ / "sessions.json", std::nullopt, [](std::string_view) { return false; });
  SessionRecord record;
  record.spec = {"s", "n", "claude", "p", "x", "b", true, std::nullopt};
  ASSERT_TRUE(table.put(record).has_value());
  table.claim("s", 1);
  table.set_process("s", 1, "/w", 11);
  table.set_status("s", SessionStatus::running, std::nullopt);
  // Generation 2 now owns the session, but the claim alone does not clear the process, so pid 11
  // and "/w" stay. The two calls after it still carry generation 1 and must be ignored.
  table.claim("s", 2);
  table.set_process("s", 1, "/old", 99);
  table.end_run("s", 1, SessionStatus::failed, "exit code 1");
  EXPECT_EQ(table.find("s")->status, SessionStatus::running);
  EXPECT_EQ(table.find("s")->pid, 11u);
  EXPECT_EQ(table.find("s")->cwd, fs::path("/w"));
  EXPECT_FALSE(table.is_current("s", 1));
  EXPECT_TRUE(table.is_current("s", 2));
  // The same call with the current generation takes effect, and also clears the pid.
  table.end_run("s", 2, SessionStatus::failed, "exit code 1");
  EXPECT_EQ(table.find("s")->status, SessionStatus::failed);
  EXPECT_EQ(table.find("s")->pid, std::nullopt);
}

// Two threads change one session's status at the same moment, round after round: the last Status
// event of every round is the status that was stored.
TEST_F(SessionTableTest, LastStatusEventMatchesTheStoredStatus) {
  fs::create_directories(data_);
  auto [tx, rx] = event_channel();
  SessionTable table(data_ / "sessions.json", std::move(tx), [](std::string_view) { return false; });
  SessionRecord record;
  record.spec = {"s", "n", "claude", "p", "x", "b", true, std::nullopt};
  ASSERT_TRUE(table.put(record).has_value());
  int mismatches = 0;
  for (int round = 0; round < 2000; ++round) {
    // Releases both threads together, to make their writes overlap as often as possible. A fresh
    // one serves each round.
    std::barrier sync(2);
    // The round number makes every write a real change, as an unchanged status and detail would
    // send no event. In round 7 the writes are "a7" and "b7", so the detail also tells which
    // thread's write is seen.
    const std::string detail = std::to_string(round);
    std::thread a([&] {
      sync.arrive_and_wait();
      table.set_status("s", SessionStatus::running, "a" + detail);
    });
    std::thread b([&] {
      sync.arrive_and_wait();
      table.set_status("s", SessionStatus::idle, "b" + detail);
    });
    // Both threads must be done before the queue is drained, or a late event could be missed.
    a.join();
    b.join();
    std::optional<SupervisorEvent::Status> last;
    while (auto e = rx.try_recv()) last = *e->get_if<SupervisorEvent::Status>();
    ASSERT_TRUE(last.has_value());
    // If storing and sending were separate steps, the order could be store a, store b, send b,
    // send a: the record would say b and the last event a.
    const SessionRecord stored = *table.find("s");
    if (last->status != stored.status || last->detail != stored.detail) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace vellicor::supervisor
