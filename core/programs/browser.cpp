#include "core/programs/browser.h"

namespace vellicor {

bool is_openable_address(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://localhost") || url.starts_with("http://127.0.0.1");
}

}  // namespace vellicor
