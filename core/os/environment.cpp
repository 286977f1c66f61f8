/*
 * Keeps a child's environment as an ordered list of strings and looks names up by linear search.
 * Variables set for this process alone go into the real environment and into a static list of
 * names, which current() consults to filter its copy. Edits touch only the copy.
 */
#include "core/os/environment.h"

#include <algorithm>
#include <cstdlib>

extern char** environ;

namespace vellicor::os {

namespace {

// Written only before threads start, read by every later `current()`.
std::vector<std::string>& own_names() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

Environment Environment::current() {
  const std::vector<std::string>& own = own_names();
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (std::find(own.begin(), own.end(), name_of(entry)) != own.end()) continue;
    entries.emplace_back(entry);
  }
  return Environment(std::move(entries));
}

void Environment::set_for_this_process_only(std::string_view name, std::string_view value) {
  const std::string key(name);
  // A second call for the same name also returns here, so the first value stays and the name is
  // recorded once.
  if (std::getenv(key.c_str()) != nullptr) return;
  if (::setenv(key.c_str(), std::string(value).c_str(), 0) == 0) own_names().push_back(key);
}

std::string_view Environment::name_of(std::string_view entry) {
  const auto eq = entry.find('=');
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

std::optional<std::string_view> Environment::get(std::string_view name) const {
  for (const auto& e : entries_) {
    if (name_of(e) != name) continue;
    // Equal lengths mean the entry has no '=', so there is nothing to skip. For "X=1" the value
    // starts at offset 2. The returned view points into entries_, so changing the list can
    // invalidate it.
    if (e.size() == name.size()) return std::string_view();
    return std::string_view(e).substr(name.size() + 1);
  }
  return std::nullopt;
}

void Environment::set(std::string_view name, std::string_view value) {
  std::string entry;
  entry.reserve(name.size() + 1 + value.size());
  entry.append(name).append("=").append(value);
  auto first = std::find_if(entries_.begin(), entries_.end(), [&](const std::string& e) { return name_of(e) == name; });
  if (first == entries_.end()) {
    entries_.push_back(std::move(entry));
    return;
  }
  *first = std::move(entry);
  // Searching from first + 1 spares the entry just replaced.
  entries_.erase(std::remove_if(first + 1, entries_.end(), [&](const std::string& e) { return name_of(e) == name; }),
                 entries_.end());
}

void Environment::remove(std::string_view name) {
  std::erase_if(entries_, [&](const std::string& e) { return name_of(e) == name; });
}

}  // namespace vellicor::os
