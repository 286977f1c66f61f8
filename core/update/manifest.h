#pragma once
// The update manifest that the update endpoint serves (format in docs/updates.md):
//   {"version": "0.2.1", "notes": "…" or null, "pub_date": "…",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "<base64 of the signature file>"}}}

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vellicor::update {

inline constexpr std::string_view kPlatform = "linux-x86_64";

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;  // the signature file's text (already decoded from base64)
};

// The release the manifest offers for `platform` when it is newer than `current`; nullopt when it is
// not. An unreadable manifest or a missing platform entry is an error text.
std::expected<std::optional<Release>, std::string> read_manifest(std::string_view text, std::string_view platform,
                                                                 std::string_view current);

}  // namespace vellicor::update
