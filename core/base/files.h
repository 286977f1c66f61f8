#pragma once
// Whole-file reads and crash-safe whole-file writes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vellicor {

// Writes `bytes` to a temporary file beside `path`, fsyncs it and renames it over `path`.
// The parent folder must exist. On failure `path` is untouched and no temporary file remains.
std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// The whole file, or an error (missing, unreadable, a folder).
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// The whole file, or "" when it is missing or cannot be read.
std::string read_file_or_empty(const std::filesystem::path& path);

// Renames an unreadable file to "<name>.unreadable-<ms>" so that a later write does not destroy it.
// Returns the new path, or the rename's error.
std::expected<std::filesystem::path, std::error_code> keep_unreadable(const std::filesystem::path& path);

// Renames the file at `path` to "<name>.<why>-<ms>": set aside under a name that says why, with the
// time `ms` (files set aside together share it). Returns the new path, or the rename's error.
std::expected<std::filesystem::path, std::error_code> set_aside(const std::filesystem::path& path, std::string_view why,
                                                                std::int64_t ms);

// The system's text for an error code, e.g. "No such file or directory".
std::string error_text(const std::error_code& ec);

}  // namespace vellicor
