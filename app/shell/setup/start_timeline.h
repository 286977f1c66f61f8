#pragma once
// The start-up timeline, for finding where a start spends its time. When VELLICOR_TIMELINE names a
// file, the steps of one start (native side) are recorded with their time since the start of main;
// once the page is ready, the page's own performance entries are added and everything is written to
// the file as JSON. Without the variable nothing is recorded and `mark` costs one flag test.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace vellicor::shell::timeline {

// Reads VELLICOR_TIMELINE; call once, at the start of main's work. `started` is main's start.
void enable_from_env(std::chrono::steady_clock::time_point started);
bool enabled();

// Any thread: records `step` at the current time.
void mark(std::string_view step);
// Any thread: the same, with a detail (an asset's path, a command's name).
void mark(std::string_view step, std::string_view detail);

// The script (a function body) whose value is the page's performance entries as JSON text.
std::string_view page_probe_script();

// The host's way to ask the page for its entries; `ready` calls it once, when the page reports
// ready. It hands the entries (or "null") to `finish`, which writes the file.
void set_page_probe(std::function<void()> probe);
void ready();
void finish(std::string_view page_entries_json);

// The file's text: {"origin_unix_ms": …, "native": [{"at_ms": …, "step": …, "detail": …}], "page": …}.
std::string render(std::string_view page_entries_json);

}  // namespace vellicor::shell::timeline
