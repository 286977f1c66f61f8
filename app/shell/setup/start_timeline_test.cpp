/*
 * Drives the timeline from its environment variable to the written file, with a lambda in the
 * page's place. The other tests cover the disabled state and page text that does not parse.
 */
#include "app/shell/setup/start_timeline.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/base/json.h"
#include "core/testing/kit.h"

namespace vellicor::shell::timeline {
namespace {

using vellicor::testing::ScopedEnv;
using vellicor::testing::ScratchDir;

Json read_json(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  // A missing or malformed file gives a discarded value, which the caller can assert on, and no
  // exception.
  return Json::parse(all.str(), nullptr, false);
}

// The recorder is one per process, and CTest runs each test in a process of its own.
TEST(StartTimeline, RecordsStepsInOrderAndWritesTheFileOnceWhenThePageIsReady) {
  ScratchDir dir;
  const auto file = dir / "timeline.json";
  ScopedEnv env("VELLICOR_TIMELINE", file.string());
  enable_from_env(std::chrono::steady_clock::now());
  ASSERT_TRUE(enabled());
  mark("window setup");
  mark("asset asked", "/index.html");
  // This probe answers at once, so the file has been written by the time ready returns.
  set_page_probe([] { finish(R"({"time_origin": 1.5, "entries": []})"); });
  ready();
  finish("null");  // a second finish leaves the file as it is

  const Json written = read_json(file);
  ASSERT_FALSE(written.is_discarded());
  const Json& native = written["native"];
  // "main" comes from enable_from_env, two steps from the marks above and "ui_ready" from ready.
  ASSERT_EQ(native.size(), 4u);
  EXPECT_EQ(native[0]["step"], "main");
  EXPECT_EQ(native[1]["step"], "window setup");
  EXPECT_EQ(native[2]["detail"], "/index.html");
  EXPECT_EQ(native[3]["step"], "ui_ready");
  // Equal times are allowed, since neighbouring steps can fall on the same clock tick.
  for (std::size_t i = 1; i < native.size(); ++i) EXPECT_GE(native[i]["at_ms"], native[i - 1]["at_ms"]);
  EXPECT_EQ(written["page"]["time_origin"], 1.5);
  // Present Unix time in milliseconds is above this bound; in seconds it would be about a thousand
  // times smaller.
  EXPECT_GT(written["origin_unix_ms"].get<double>(), 1.6e12);  // main's start on the wall clock
}

TEST(StartTimeline, WithoutTheVariableNothingIsRecordedOrWritten) {
  ScopedEnv env("VELLICOR_TIMELINE", std::nullopt);
  enable_from_env(std::chrono::steady_clock::now());
  EXPECT_FALSE(enabled());
  bool probed = false;
  // The probe is stored even while recording is off, so an untouched `probed` shows that ready
  // stopped before it.
  set_page_probe([&] { probed = true; });
  mark("window setup");
  ready();
  EXPECT_FALSE(probed);
}

TEST(StartTimeline, PageEntriesThatAreNoJsonBecomeNull) {
  // render is called directly because finish would return early with recording off.
  EXPECT_TRUE(Json::parse(render("not json"), nullptr, false)["page"].is_null());
}

}  // namespace
}  // namespace vellicor::shell::timeline
