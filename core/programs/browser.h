#pragma once
// Handing a web address to the desktop's URL handler.

#include <string_view>

namespace vellicor {

// Whether `open_in_browser` accepts the address: it begins with "https://", "http://localhost" or
// "http://127.0.0.1" (case-sensitive, on the leading characters alone).
bool is_openable_address(std::string_view url);

}  // namespace vellicor
