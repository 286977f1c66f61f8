#pragma once
// The brain watcher: tells the page to reload the brain when another process (an agent's brain MCP
// server) committed to it, with the event "vellicor" {"project_id":"*","type":"brain_changed"}.
// The watching itself is the brain's (core/brain/change_watcher.h).

#include <filesystem>
#include <memory>
#include <string>

#include "app/shell/wire/app_events.h"

namespace vellicor::brain {
class Brain;
class ChangeWatcher;
}  // namespace vellicor::brain

namespace vellicor::shell {

// {"project_id":"*","type":"brain_changed"}
std::string brain_changed_payload();

class BrainWatcher {
 public:
  // `events` must outlive the watcher.
  BrainWatcher(AppEvents& events, const std::filesystem::path& data_dir, std::shared_ptr<brain::Brain> brain);
  // Stops the watching thread and waits for it.
  ~BrainWatcher();
  BrainWatcher(const BrainWatcher&) = delete;
  BrainWatcher& operator=(const BrainWatcher&) = delete;

 private:
  std::unique_ptr<brain::ChangeWatcher> watcher_;
};

}  // namespace vellicor::shell
