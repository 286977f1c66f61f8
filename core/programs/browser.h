#pragma once
// Handing a web address to the desktop's URL handler.

#include <string_view>

namespace vellicor::programs {

// Whether `open_in_browser` accepts the address: it begins with "https://", or it is plain http to
// "localhost" or "127.0.0.1" (the host ending there: a port, a path, a query or nothing follows).
// Case-sensitive.
bool is_openable_address(std::string_view url);

// Starts `xdg-open` with the address as its one argument (no shell) when it is openable, and does not
// wait for it; it is reaped in the background. A refused address or a failure to start does nothing.
void open_in_browser(std::string_view url);

}  // namespace vellicor::programs
