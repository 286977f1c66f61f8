#pragma once
// Which output channel receives each terminal's bytes: one entry per terminal id, guarded by one
// mutex that is held only for a single lookup, insert or remove (never while sending).
//
// Each entry carries the opening it belongs to (a number given out by `insert`). Output is routed by
// opening, not by id alone: a chunk that a closed terminal read last reaches no view of a terminal
// re-opened under the same id. Likewise a terminal's exit report removes the entry only when it
// still belongs to that opening. A channel that leaves the map (replaced or removed) is retired
// with its transport.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/wire/output_channel.h"

namespace vellicor::shell {

class TerminalChannels {
 public:
  struct Entry {
    OutputChannel channel;
    std::uint64_t opening = 0;  // 0: attached to a terminal whose opening is not known here
  };

  // Puts `channel` under `id` for a new opening, replacing what was there. Returns the new
  // opening's number and the entry it replaced.
  std::pair<std::uint64_t, std::optional<Entry>> insert(const std::string& id, OutputChannel channel);

  // Undoes a failed opening: when the entry under `id` still belongs to `opening`, puts `previous`
  // back (or removes the entry when there was none).
  void restore(const std::string& id, std::uint64_t opening, std::optional<Entry> previous);

  // Replaces the channel under `id`, keeping the entry's opening (term_attach).
  void attach(const std::string& id, OutputChannel channel);

  // The channel for output of `opening` of the terminal `id`: none when the entry belongs to another
  // opening (an entry made by attach alone, whose opening is not known, takes any).
  std::optional<OutputChannel> find(std::string_view id, std::uint64_t opening) const;

  // Removes the entry under `id` when it belongs to `opening` (or to no known opening).
  void remove_opening(std::string_view id, std::uint64_t opening);

  // Removes the entries under these ids, whatever their opening.
  void remove(const std::vector<std::string>& ids);

  bool contains(std::string_view id) const;

 private:
  mutable std::mutex m_;
  std::map<std::string, Entry, std::less<>> entries_;
  std::uint64_t next_opening_ = 1;  // guarded by m_
};

}  // namespace vellicor::shell
