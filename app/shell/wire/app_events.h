#pragma once
// How the shell's own code hands an application event to the page. The desktop host implements it;
// tests implement it with a recorder. May be called from any thread.

#include <string>
#include <string_view>

namespace vellicor::shell {

class AppEvents {
 public:
  virtual ~AppEvents() = default;
  // Sends the event `name` (e.g. "vellicor") with an already serialized JSON payload to every web
  // view of the application. False when it could not be delivered.
  virtual bool emit(std::string_view name, std::string payload_json) = 0;
};

}  // namespace vellicor::shell
