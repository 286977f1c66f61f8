/*
 * Derives identifiers from random UUIDs: without hyphens each has 32 digits, which are cut to a
 * prefix or joined in pairs.
 */
#include "core/base/ids.h"

#include <uuid/uuid.h>

namespace vellicor {

namespace {

std::string uuid_without_hyphens() {
  std::string s = new_uuid();
  std::erase(s, '-');
  return s;
}

}  // namespace

std::string new_uuid() {
  uuid_t raw;
  uuid_generate_random(raw);
  // 36 characters plus the terminating NUL.
  char text[37];
  uuid_unparse_lower(raw, text);
  return std::string(text, 36);
}

// The fixed version digit sits at index 12, so these 12 digits are all random.
std::string new_session_id() { return uuid_without_hyphens().substr(0, 12); }

std::string new_profile_suffix() { return uuid_without_hyphens().substr(0, 8); }

std::string new_temp_suffix() { return uuid_without_hyphens().substr(0, 12); }

std::string new_hook_token() { return uuid_without_hyphens() + uuid_without_hyphens(); }

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differing bytes leave bits set in `diff`, and later equal bytes cannot clear them: 'c' ^ 'd'
  // is 7.
  for (std::size_t i = 0; i < a.size(); ++i) diff = static_cast<unsigned char>(diff | (a[i] ^ b[i]));
  // Keep the compiler from turning the loop into an early-exit comparison.
  asm volatile("" : "+r"(diff));
  return diff == 0;
}

}  // namespace vellicor
