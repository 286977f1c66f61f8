/*
 * Builds a refusal's user text from its kind; the stored state matters only for already_decided.
 */
#include "core/approvals/resolve_error.h"

namespace vellicor::approvals {

std::string ResolveError::message() const {
  switch (kind_) {
    case Kind::not_found: return "no such request";
    case Kind::already_decided: return "request is already " + std::string(display_name(state_));
    case Kind::agent_gone: return "the agent is no longer waiting for this request";
    case Kind::invalid: return invalid_message_;
  }
  // Reached only if kind_ holds none of the four enumerators.
  return {};
}

}  // namespace vellicor::approvals
