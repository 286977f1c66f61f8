/*
 * Maps each terminal id to the output channel of its current opening, so late output or a late
 * exit report from an earlier opening finds nothing. An opening starts with `insert`; the caller
 * keeps the returned number and the displaced entry to hand to `restore` if the opening fails. The
 * same number is what `find` and `remove_opening` compare with the stored entry. Channels to be
 * retired are first moved out under the lock, and `retire` is called once it is released.
 */
#include "app/shell/delivery/terminal_channels.h"

#include <utility>

namespace vellicor::shell {

std::pair<std::uint64_t, std::optional<TerminalChannels::Entry>> TerminalChannels::insert(const std::string& id,
                                                                                          OutputChannel channel) {
  std::lock_guard lock(m_);
  const std::uint64_t opening = next_opening_++;
  std::optional<Entry> previous;
  auto it = entries_.find(id);
  if (it != entries_.end()) {
    previous = std::move(it->second);
    it->second = Entry{std::move(channel), opening};
  } else {
    entries_.emplace(id, Entry{std::move(channel), opening});
  }
  return {opening, std::move(previous)};
}

void TerminalChannels::restore(const std::string& id, std::uint64_t opening, std::optional<Entry> previous) {
  std::lock_guard lock(m_);
  auto it = entries_.find(id);
  // With an id opened as 1 and then as 2, restoring 1 changes nothing, while restoring 2 can bring
  // back entry 1 with its old number.
  if (it == entries_.end() || it->second.opening != opening) return;
  if (previous) {
    it->second = std::move(*previous);
  } else {
    entries_.erase(it);
  }
}

void TerminalChannels::attach(const std::string& id, OutputChannel channel) {
  std::optional<OutputChannel> replaced;
  {
    std::lock_guard lock(m_);
    auto it = entries_.find(id);
    if (it != entries_.end()) {
      // Only the channel is swapped, so output carrying the entry's existing opening number goes
      // to the new channel from here on.
      replaced = std::exchange(it->second.channel, std::move(channel));
    } else {
      entries_.emplace(id, Entry{std::move(channel), 0});
    }
  }
  if (replaced) replaced->retire();
}

std::optional<OutputChannel> TerminalChannels::find(std::string_view id, std::uint64_t opening) const {
  std::lock_guard lock(m_);
  auto it = entries_.find(id);
  // `insert` numbers from 1, which leaves 0 free to mark an entry that `attach` created.
  if (it == entries_.end() || (it->second.opening != opening && it->second.opening != 0)) return std::nullopt;
  return it->second.channel;
}

void TerminalChannels::remove_opening(std::string_view id, std::uint64_t opening) {
  std::optional<OutputChannel> removed;
  {
    std::lock_guard lock(m_);
    auto it = entries_.find(id);
    if (it == entries_.end() || (it->second.opening != opening && it->second.opening != 0)) return;
    removed = std::move(it->second.channel);
    entries_.erase(it);
  }
  removed->retire();
}

void TerminalChannels::remove(const std::vector<std::string>& ids) {
  std::vector<OutputChannel> removed;
  {
    std::lock_guard lock(m_);
    for (const auto& id : ids) {
      // An id listed twice is found only the first time, so its channel is retired once.
      if (auto it = entries_.find(id); it != entries_.end()) {
        removed.push_back(std::move(it->second.channel));
        entries_.erase(it);
      }
    }
  }
  for (const auto& channel : removed) channel.retire();
}

bool TerminalChannels::contains(std::string_view id) const {
  std::lock_guard lock(m_);
  return entries_.contains(id);
}

}  // namespace vellicor::shell
