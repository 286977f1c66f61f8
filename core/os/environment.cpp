#include "core/os/environment.h"

#include <algorithm>

extern char** environ;

namespace vellicor::os {

Environment Environment::current() {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
  return Environment(std::move(entries));
}

std::string_view Environment::name_of(std::string_view entry) {
  const auto eq = entry.find('=');
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

std::optional<std::string_view> Environment::get(std::string_view name) const {
  for (const auto& e : entries_) {
    if (name_of(e) != name) continue;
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
  entries_.erase(std::remove_if(first + 1, entries_.end(), [&](const std::string& e) { return name_of(e) == name; }),
                 entries_.end());
}

void Environment::remove(std::string_view name) {
  std::erase_if(entries_, [&](const std::string& e) { return name_of(e) == name; });
}

}  // namespace vellicor::os
