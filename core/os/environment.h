#pragma once
// A child's environment as a list of NAME=value entries.
//
// The process environment is read once into a copy and changed only there: once threads run,
// setenv/unsetenv on the process itself would race with every getenv. Names are case-sensitive.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellicor::os {

class Environment {
 public:
  Environment() = default;
  // Entries are taken as given ("NAME=value"; an entry without '=' is a name with no value).
  explicit Environment(std::vector<std::string> entries) : entries_(std::move(entries)) {}

  // A copy of this process's environment, in its order, without the variables set by
  // `set_for_this_process_only`.
  static Environment current();

  // Sets `name` in this process's own environment, for the libraries it loads and the helpers
  // they start themselves, unless it is set already (the user's value wins and is passed on as
  // usual); `current()` leaves it out, so no child started with an Environment inherits it. Only
  // before any thread starts.
  static void set_for_this_process_only(std::string_view name, std::string_view value);

  // The value of the first entry named `name`.
  std::optional<std::string_view> get(std::string_view name) const;
  // Replaces the first entry named `name` (keeping its place) and drops later ones of that name;
  // appends when there is none.
  void set(std::string_view name, std::string_view value);
  // Drops every entry named `name`.
  void remove(std::string_view name);

  // Entries in order, each "NAME=value".
  const std::vector<std::string>& entries() const { return entries_; }

  // The name part of one entry (up to the first '=').
  static std::string_view name_of(std::string_view entry);

 private:
  std::vector<std::string> entries_;
};

}  // namespace vellicor::os
