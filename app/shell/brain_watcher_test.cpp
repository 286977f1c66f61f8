#include "app/shell/brain_watcher.h"

#include <gtest/gtest.h>

#include <string>

#include "core/brain/brain.h"
#include "core/testing/kit.h"

namespace vellicor::shell {
namespace {

using namespace std::chrono_literals;

class RecordingEvents : public AppEvents {
 public:
  bool emit(std::string_view name, std::string payload_json) override {
    events_.record(std::string(name) + " " + payload_json);
    return false;  // a failed delivery must not disturb the watcher
  }
  std::vector<std::string> wait_for(std::size_t count) const { return events_.wait_for(count, 2s); }

 private:
  vellicor::testing::Recorder<std::string> events_;
};

TEST(BrainWatcher, ACommitByAnotherProcessBecomesTheBrainChangedEvent) {
  vellicor::testing::ScratchDir dir;
  const auto db = dir.path() / "brain.sqlite";
  auto opened = brain::Brain::open(db);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  std::shared_ptr<brain::Brain> brain = std::move(*opened);
  ASSERT_TRUE(brain->upsert_project("web", "Web", "/src/web").has_value());
  RecordingEvents events;
  BrainWatcher watcher(events, dir.path(), brain);
  // The watcher reads its first data version as it starts; a commit racing that read would not
  // count, so the commit is repeated until an event shows (each one moves the version).
  std::vector<std::string> got;
  for (int i = 0; i < 20 && got.empty(); ++i) {
    const auto run = vellicor::testing::run_program(
        {"sqlite3", "-batch", db.string(),
         "PRAGMA synchronous=NORMAL; INSERT INTO notes (project_id,kind,body,author,author_session,created_at) "
         "VALUES ('web','info','from an agent','claude','s1',1);"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    got = events.wait_for(1);
  }
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], R"(vellicor {"project_id":"*","type":"brain_changed"})");
}

}  // namespace
}  // namespace vellicor::shell
