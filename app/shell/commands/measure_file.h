#pragma once
// The start-up measure: how long the page took to become ready, and the file that records it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vellicor::shell {

// Whole milliseconds from `started` to `now`, the fraction dropped (0 if `now` is earlier).
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point started, std::chrono::steady_clock::time_point now);

// {"ui_ready_ms": N} followed by one line feed.
std::string measure_text(std::uint64_t ms);

// Creates or truncates `path` and writes the measure text. False when that failed.
bool write_measure_file(const std::filesystem::path& path, std::uint64_t ms);

// Writes the measure file named by VELLICOR_MEASURE_FILE, when that variable is set and is valid
// UTF-8; failures are ignored.
void record_start_up_measure(std::uint64_t ms);

}  // namespace vellicor::shell
