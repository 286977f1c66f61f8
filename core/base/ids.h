#pragma once
// Identifiers and secrets, all drawn from the system's CSPRNG.

#include <string>
#include <string_view>

namespace vellicor {

// Hyphenated lower-case version-4 UUID, e.g. "3f2b0c1e-8d4a-4f6b-9c2d-1a2b3c4d5e6f".
std::string new_uuid();

// A session id: the first 12 hex digits of a random UUID.
std::string new_session_id();

// The 8 hex digits that follow "<provider>-" in a profile id.
std::string new_profile_suffix();

// The random part of a temporary file or folder name: 12 lower-case hex digits.
std::string new_temp_suffix();

// A hook token: two random UUIDs without hyphens, 64 lower-case hex digits.
std::string new_hook_token();

// Compares two secrets in time that depends only on their lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace vellicor
