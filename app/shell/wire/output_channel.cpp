/*
 * Turns a channel reference into its number, or nothing unless the whole text fits.
 */
#include "app/shell/wire/output_channel.h"

#include <charconv>

namespace vellicor::shell {

std::optional<std::uint32_t> parse_channel_ref(std::string_view text) {
  if (!text.starts_with(kChannelPrefix)) return std::nullopt;
  const std::string_view digits = text.substr(kChannelPrefix.size());
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t id = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // 4294967296 passes the digit loop but overflows 32 bits: from_chars reports it in ec, so no
  // number comes back.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

}  // namespace vellicor::shell
