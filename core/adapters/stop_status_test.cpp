// A headless session whose agent streams without end, stopped at a random moment: once the run has
// ended, the session reads `stopped`, whatever the agent reported before it saw the stop.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "core/adapters/proc/status.h"
#include "core/adapters/providers.h"
#include "core/base/json.h"
#include "core/supervisor/supervisor.h"
#include "core/testing/block_on.h"
#include "core/testing/kit.h"

namespace vellicor::adapters {

using records::event_channel;
using records::EventReceiver;
using records::SessionSpec;
using records::SessionStatus;
using records::SupervisorEvent;
using supervisor::Supervisor;
using supervisor::SupervisorConfig;

namespace {

using namespace std::chrono_literals;
using testing::block_on;
using testing::eventually;
using testing::ScopedEnv;
using testing::ScratchDir;

// Codex: a turn that starts again and again, each time with a run of message pieces.
std::string endless_codex_turn() {
  // Each script entry must stay on one line of the file, so the C++ newline stands only at its
  // end. The doubled backslash in the pieces below puts a JSON escape inside the delta instead,
  // which decodes to a newline after "piece 0" to "piece 19".
  std::string script = "send {\"method\":\"turn/started\",\"params\":{\"turn\":{\"id\":\"$TURN\"}}}\n";
  for (int i = 0; i < 20; ++i) {
    script += "send {\"method\":\"item/agentMessage/delta\",\"params\":{\"delta\":\"piece " + std::to_string(i) +
              "\\n\",\"itemId\":\"m1\"}}\n";
  }
  return script + "repeat\n";
}

// Runs the same start, stream, stop and check cycle twenty times for each provider. The stop lands
// at a different point of the stream each time, to catch a late report from the agent overwriting
// the stopped status.
TEST(StopDuringAStream, EveryStoppedSessionReadsStoppedOnceItsRunHasEnded) {
  struct Case {
    std::string provider;
  };
  const Case cases[] = {{"fake-claude"}, {"fake-codex"}};
  constexpr int kRounds = 20;
  std::minstd_rand random(std::random_device{}());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    // Declared first in the loop body, so it is destroyed last: the supervisor and its runs use
    // this executor, and the directory below must outlive them too.
    async::Runtime rt{2};
    ScratchDir dir;
    testing::write_file(dir / "endless.txt", endless_codex_turn());
    // Named guards live to the end of the loop body; a temporary would end at its own semicolon,
    // before any session starts.
    const ScopedEnv account("VELLICOR_FAKE_CODEX_ACCOUNT", R"({"planType":"plus","type":"chatgpt"})");
    const ScopedEnv script("VELLICOR_FAKE_CODEX_SCRIPT", (dir / "endless.txt").string());

    SupervisorConfig config;
    config.data_dir = dir / "data";
    config.brain_mcp = "/usr/bin/false";
    config.adapters = {ClaudeAdapter::create_fake(VELLICOR_FAKE_CLAUDE),
                       CodexAdapter::create_fake(VELLICOR_FAKE_CODEX)};
    config.home_override = dir / "home";
    auto [events_tx, events] = event_channel();
    auto made = Supervisor::create(std::move(config), std::move(events_tx), rt.executor());
    ASSERT_TRUE(made.has_value()) << made.error();
    const std::shared_ptr<Supervisor> supervisor = *made;
    const auto project = supervisor->create_project("App", dir.path());
    ASSERT_TRUE(project.has_value()) << project.error().message();
    const auto profile = supervisor->add_profile(c.provider, "me");
    ASSERT_TRUE(profile.has_value()) << profile.error().message();
    // Signed in, as `fake-claude auth login` leaves it, and every turn prints without end.
    testing::write_file(profile->dir / "claude" / ".credentials.json", "{}", 0600);
    testing::write_file(profile->dir / "claude" / "fake-claude-script.json", R"({"VELLICOR_FAKE_TURN":"stream"})");

    // The initial prompt is the only message the test supplies. begin_session queues it ahead of
    // the loop, so the agent has work without a further call.
    const auto session = supervisor->create_session(SessionSpec{.id = "",
                                                                .name = "Ada",
                                                                .provider = c.provider,
                                                                .project_id = project->id,
                                                                .profile_id = profile->id,
                                                                .branch = "",
                                                                .use_worktree = false,
                                                                .initial_prompt = "go"});
    ASSERT_TRUE(session.has_value()) << session.error().message();
    const std::string id = session->spec.id;
    const auto rows = [&] { return supervisor->output()->read(id, 0, 0).total; };
    // Positions count from zero: with a total of 5 this asks for one row at 4. The total and the
    // page are separate reads, so a row added in between can make the answer one row old; the
    // caller polls, which absorbs that.
    const auto last_row = [&] {
      const auto page = supervisor->output()->read(id, rows() - 1, 1);
      return page.rows.empty() ? std::string() : page.rows.back().text;
    };

    std::vector<std::string> read_after;
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      // Taken before the start, so the system row that begin_session writes already counts towards
      // this round's target.
      const std::uint64_t before = rows();
      auto started = block_on(rt, supervisor->start_session(id));
      ASSERT_TRUE(started && started->has_value())
          << (started && !started->has_value() ? started->error().message() : "no answer");
      // Somewhere in the stream: from at once to a few hundred rows in.
      const std::uint64_t stop_at = before + std::uniform_int_distribution<std::uint64_t>(0, 300)(random);
      // With 120 rows before and a draw of 45, this waits for a total of 165. A draw of 0 holds at
      // once, so the stop may come before the agent has printed anything.
      ASSERT_TRUE(eventually([&] { return rows() >= stop_at; }, 20s));
      auto stopped = block_on(rt, supervisor->stop_session(id));
      ASSERT_TRUE(stopped && stopped->has_value());
      ASSERT_TRUE(eventually([&] { return !supervisor->is_running(id) && last_row() == "Session ended."; }, 20s));

      // Reports travel in order: once one sent now has been applied, every earlier one has been.
      const std::string marker = "flush-" + std::to_string(round);
      proc::report_status(marker, supervisor->status_sender(), SessionStatus::idle, std::nullopt);
      bool flushed = false;
      // Discards other events, including the real session's own status changes, until the marker
      // comes back. The 20 seconds limit the wait for each event, not for the whole loop.
      while (!flushed) {
        auto event = events.recv_for(20s);
        ASSERT_TRUE(event.has_value()) << "the status task did not answer";
        const auto* status = event->get_if<SupervisorEvent::Status>();
        flushed = status != nullptr && status->session_id == marker;
      }
      // Read only after the flush; earlier, a report still queued could change the status after it
      // was checked. A missing session adds nothing, which leaves the vector short and fails the
      // comparison below.
      for (const auto& record : supervisor->sessions()) {
        if (record.spec.id == id) read_after.push_back(std::string(name_of(record.status)));
      }
    }
    EXPECT_EQ(read_after, std::vector<std::string>(kRounds, "stopped"));
    block_on(rt, supervisor->shutdown());
  }
}

}  // namespace
}  // namespace vellicor::adapters
