/*
 * Collects timed steps in one process-wide recorder and writes them out as a single JSON file.
 * enable_from_env fills in the path and the start time and then raises a flag; until then mark,
 * ready and finish return at once. ready adds the last step and runs the page probe, whose entries
 * come back through finish, which renders and writes the file a single time. The recorder's mutex
 * is not recursive, so no function here calls another one that locks while holding it.
 */
#include "app/shell/setup/start_timeline.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "core/base/files.h"
#include "core/base/json.h"
#include "core/base/text.h"

namespace vellicor::shell::timeline {

namespace {

using Clock = std::chrono::steady_clock;

struct Step {
  double at_ms;
  std::string step;
  std::string detail;
};

// `m` guards the other members; the flag `on` stands outside, so that a disabled mark takes no
// lock.
struct Recorder {
  std::mutex m;
  std::string path;
  Clock::time_point started;
  double origin_unix_ms = 0;  // main's start on the wall clock, to line the page's entries up
  std::vector<Step> steps;
  std::function<void()> probe;
  bool finished = false;
};

std::atomic<bool> on{false};

Recorder& recorder() {
  static Recorder r;
  return r;
}

double ms_since(Clock::time_point started) {
  return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

}  // namespace

void enable_from_env(Clock::time_point started) {
  const char* path = std::getenv("VELLICOR_TIMELINE");
  if (path == nullptr || *path == '\0' || !is_valid_utf8(path)) return;
  Recorder& r = recorder();
  const std::lock_guard lock(r.m);
  r.path = path;
  r.started = started;
  const double wall_now =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Wall time now less the time since start: 1,000,000 ms now and 40 ms elapsed give an origin of
  // 999,960.
  r.origin_unix_ms = wall_now - ms_since(started);
  r.steps.push_back({0, "main", ""});
  // Raised last: a thread that sees the flag through the acquire load in enabled() also sees the
  // path and start time.
  on.store(true, std::memory_order_release);
}

bool enabled() { return on.load(std::memory_order_acquire); }

void mark(std::string_view step) { mark(step, {}); }

void mark(std::string_view step, std::string_view detail) {
  if (!enabled()) return;
  Recorder& r = recorder();
  const std::lock_guard lock(r.m);
  // The time is read under the lock, so steps from several threads are stored in time order.
  r.steps.push_back({ms_since(r.started), std::string(step), std::string(detail)});
}

std::string_view page_probe_script() {
  // Entry times count from performance.timeOrigin, so time_origin + start - origin_unix_ms puts an
  // entry on the scale of at_ms.
  return R"(return JSON.stringify({
  time_origin: performance.timeOrigin,
  entries: performance.getEntries().map((e) => ({
    type: e.entryType, name: e.name, start: e.startTime, end: e.startTime + e.duration,
    ...(e.entryType === 'navigation' ? {
      dom_interactive: e.domInteractive, dom_content_loaded: e.domContentLoadedEventEnd,
      load_end: e.loadEventEnd } : {}),
  })),
});)";
}

void set_page_probe(std::function<void()> probe) {
  Recorder& r = recorder();
  const std::lock_guard lock(r.m);
  r.probe = std::move(probe);
}

void ready() {
  if (!enabled()) return;
  mark("ui_ready");
  std::function<void()> probe;
  {
    Recorder& r = recorder();
    const std::lock_guard lock(r.m);
    // Copied out so that it runs unlocked: a probe may call finish directly, and finish takes the
    // same mutex.
    probe = r.probe;
  }
  if (probe) {
    probe();
  } else {
    finish("null");
  }
}

std::string render(std::string_view page_entries_json) {
  Recorder& r = recorder();
  const std::lock_guard lock(r.m);
  Json native = Json::array();
  for (const Step& s : r.steps) {
    Json step{{"at_ms", s.at_ms}, {"step", s.step}};
    if (!s.detail.empty()) step["detail"] = s.detail;
    native.push_back(std::move(step));
  }
  // With false as the last argument, bad text yields a discarded value instead of an exception;
  // the native steps are then still written.
  Json page = Json::parse(page_entries_json, nullptr, false);
  if (page.is_discarded()) page = nullptr;
  return Json{{"origin_unix_ms", r.origin_unix_ms}, {"native", std::move(native)}, {"page", std::move(page)}}.dump() +
         "\n";
}

void finish(std::string_view page_entries_json) {
  if (!enabled()) return;
  std::string path;
  {
    Recorder& r = recorder();
    const std::lock_guard lock(r.m);
    if (r.finished) return;
    // Set before the write, so of two concurrent calls one writes. A failed write is not tried
    // again.
    r.finished = true;
    path = r.path;
  }
  // Whole or not at all: a reader that waits for the file never sees half of it.
  (void)write_file_atomic(path, render(page_entries_json));
}

}  // namespace vellicor::shell::timeline
