/*
 * Turns the command line into one of two option sets. A leading --notify hands over to a short
 * positional parser; anything else is read as name and value pairs into a fixed table of slots,
 * and a second pass finds the slots left unfilled. The first error met ends the parse and comes
 * back as text in the expected.
 */
#include "tools/vellicor-brain-mcp/options.h"

#include <array>
#include <optional>

namespace vellicor::brain_mcp {

namespace {

std::expected<Options, std::string> parse_notify(std::span<const std::string_view> args) {
  if (args.size() < 2 || args[1].empty()) return std::unexpected(std::string("--notify needs the notice address"));
  NotifyOptions notify{std::string(args[1]), {}};
  // Needs the size test: with the address alone, args.back() would be the address itself.
  if (args.size() > 2) notify.payload = std::string(args.back());
  return notify;
}

}  // namespace

std::expected<Options, std::string> parse_options(std::span<const std::string_view> args) {
  if (!args.empty() && args[0] == "--notify") return parse_notify(args);

  struct Slot {
    std::string_view name;
    std::optional<std::string> value;
  };
  std::array<Slot, 5> slots{{{"--db", {}}, {"--project", {}}, {"--session", {}}, {"--agent", {}}, {"--provider", {}}}};
  for (std::size_t i = 0; i < args.size(); i += 2) {
    Slot* slot = nullptr;
    for (auto& s : slots) {
      if (s.name == args[i]) slot = &s;
    }
    if (slot == nullptr) return std::unexpected("unknown argument " + std::string(args[i]));
    if (slot->value) return std::unexpected(std::string(slot->name) + " is given twice");
    // Runs before the search for missing options, so a lone --db is told that it needs a value.
    if (i + 1 >= args.size() || args[i + 1].empty()) return std::unexpected(std::string(slot->name) + " needs a value");
    slot->value = std::string(args[i + 1]);
  }
  for (const auto& s : slots) {
    if (!s.value) return std::unexpected(std::string(s.name) + " is missing");
  }
  // Follows both the slot order and the field order of ServeOptions; reordering either one swaps
  // values silently.
  return ServeOptions{*slots[0].value, *slots[1].value, *slots[2].value, *slots[3].value, *slots[4].value};
}

}  // namespace vellicor::brain_mcp
