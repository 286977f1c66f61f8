#pragma once
// Fills the "{}" places of a message template in order, e.g. fill("Command {} not found", {name}).
// Surplus places stay as they are; surplus values are ignored.

#include <initializer_list>
#include <string>
#include <string_view>

namespace vellicor::shell {

inline std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(tmpl.size() + 32);
  auto next = values.begin();
  std::size_t pos = 0;
  while (pos < tmpl.size()) {
    const std::size_t at = tmpl.find("{}", pos);
    if (at == std::string_view::npos || next == values.end()) {
      out.append(tmpl.substr(pos));
      break;
    }
    out.append(tmpl.substr(pos, at - pos));
    out.append(*next++);
    pos = at + 2;
  }
  return out;
}

}  // namespace vellicor::shell
