/*
 * Connects the brain's change watcher to the page: each reported change runs a callback that emits
 * the fixed payload.
 */
#include "app/shell/brain_watcher.h"

#include "core/base/json.h"
#include "core/brain/change_watcher.h"

namespace vellicor::shell {

std::string brain_changed_payload() { return dump_compact(Json{{"project_id", "*"}, {"type", "brain_changed"}}); }

BrainWatcher::BrainWatcher(AppEvents& events, const std::filesystem::path& data_dir,
                           std::shared_ptr<brain::Brain> brain)
    : watcher_(
          std::make_unique<brain::ChangeWatcher>(data_dir, brain::data_version_reader(std::move(brain)),
                                                 [&events] { events.emit("vellicor", brain_changed_payload()); })) {}

// Defined here because destroying the unique_ptr needs the complete ChangeWatcher, which the
// header only declares.
BrainWatcher::~BrainWatcher() = default;

}  // namespace vellicor::shell
