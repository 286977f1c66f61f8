#pragma once
// The JSON text of a project's brain view, as the `brain` command answers it: a generic value, its
// object keys sorted at every depth.

#include <string>

#include "core/brain/records.h"

namespace vellicor::shell {

std::string brain_view_text(const brain::ProjectView& view);

}  // namespace vellicor::shell
