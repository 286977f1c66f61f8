/*
 * Writes a project's brain view as compact JSON text.
 */
#include "app/shell/brain_view_json.h"

namespace vellicor::shell {

std::string brain_view_text(const brain::ProjectView& view) { return dump_compact(to_json(view)); }

}  // namespace vellicor::shell
