#pragma once
// `ResolveError`: why a decision on an approval was refused. Its message is what the user sees.

#include <cstdint>
#include <string>

#include "core/records/approval.h"

namespace vellicor::approvals {

class ResolveError {
 public:
  enum class Kind : std::uint8_t {
    not_found,        // "no such request"
    already_decided,  // "request is already {}", the state's display name in place of {}
    agent_gone,       // "the agent is no longer waiting for this request"
    invalid,          // the decision does not fit the request: its own fixed message
  };

  static ResolveError not_found() { return {Kind::not_found, records::ApprovalState::pending, {}}; }
  static ResolveError already_decided(records::ApprovalState state) { return {Kind::already_decided, state, {}}; }
  static ResolveError agent_gone() { return {Kind::agent_gone, records::ApprovalState::expired, {}}; }
  static ResolveError invalid(std::string message) {
    return {Kind::invalid, records::ApprovalState::pending, std::move(message)};
  }

  Kind kind() const { return kind_; }
  // The approval's state, for `already_decided`.
  records::ApprovalState state() const { return state_; }
  std::string message() const;

  bool operator==(const ResolveError&) const = default;

 private:
  ResolveError(Kind kind, records::ApprovalState state, std::string message)
      : kind_(kind), state_(state), invalid_message_(std::move(message)) {}

  Kind kind_;
  records::ApprovalState state_;
  std::string invalid_message_;
};

}  // namespace vellicor::approvals
