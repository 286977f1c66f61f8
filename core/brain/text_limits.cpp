#include "core/brain/text_limits.h"

#include "core/base/text.h"

namespace vellicor::brain {

std::string capped_text(std::string text) {
  if (text.size() <= kMaxTextBytes) return text;
  // A new string, so the long one's memory is not kept with the cut.
  std::string cut(cut_at_char_boundary(text, kMaxTextBytes));
  cut.append("…");
  return cut;
}

std::optional<std::string> capped_text(std::optional<std::string> text) {
  if (!text) return text;
  return capped_text(std::move(*text));
}

}  // namespace vellicor::brain
