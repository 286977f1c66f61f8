/*
 * Builds one JSON object from an agent's context, with its handoffs and reviews keyed as what
 * waits for it.
 */
#include "core/brain/agent_context.h"

namespace vellicor::brain {

Json to_json(const AgentContext& context) {
  return Json{{"project", to_json(context.project)},
              {"tasks", list_json(context.tasks)},
              {"notes", list_json(context.notes)},
              {"handoffs_waiting", list_json(context.handoffs)},
              {"reviews_waiting", list_json(context.reviews)}};
}

}  // namespace vellicor::brain
