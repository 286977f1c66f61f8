#pragma once
// The approvals registry: every approval opened during the run, pending or decided.
//
// The opening side (the hook server for Claude Code, the Codex session) gets the approval and the
// receiving end of a one-shot channel; the user's decision arrives there through `resolve`. Every
// new approval is reported as ApprovalAdded and every change of state as ApprovalUpdated. Nothing
// is stored on disk and nothing is ever removed.
//
// Shared by reference counting; safe to use from any thread or task. One mutex guards all entries,
// held only for in-memory work (the one-shot hand-over in `resolve` never blocks); events are sent
// after it is released.

#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/approvals/resolve_error.h"
#include "core/async/oneshot.h"
#include "core/records/approval.h"
#include "core/records/event.h"

namespace vellicor::approvals {

using DecisionReceiver = async::OneshotReceiver<records::ApprovalDecision>;

class ApprovalRegistry {
 public:
  explicit ApprovalRegistry(std::optional<records::EventSender> events);

  ApprovalRegistry(const ApprovalRegistry&) = delete;
  ApprovalRegistry& operator=(const ApprovalRegistry&) = delete;

  struct Opened {
    records::Approval approval;
    DecisionReceiver decision;  // gets the user's decision; closed when the approval ends otherwise
  };

  // Opens a pending approval with a fresh id and sends ApprovalAdded. Never fails.
  Opened open(records::ApprovalRequest request);

  // Hands the user's decision to the waiting side. Refusals, in the order checked: no such id;
  // not pending; Approve on a question; Answer on anything but a question. When the waiting side
  // has gone the approval becomes expired (ApprovalUpdated is sent) and `agent_gone` is returned.
  std::expected<records::Approval, ResolveError> resolve(std::string_view id, records::ApprovalDecision decision);

  // Ends a pending approval without a decision (expired, withdrawn): the waiting side sees its
  // channel closed. Does nothing when the id is unknown or the approval is no longer pending.
  void finish(std::string_view id, records::ApprovalState state);

  // Expires every pending approval of the session, each with its own ApprovalUpdated.
  void cancel_session(std::string_view session_id);

  // Copies of every approval, oldest first (same-millisecond approvals in the order opened).
  std::vector<records::Approval> list() const;

 private:
  struct Entry {
    records::Approval approval;
    std::optional<async::OneshotSender<records::ApprovalDecision>> responder;  // present exactly while pending
  };

  std::optional<records::EventSender> events_;
  mutable std::mutex m_;
  std::vector<Entry> entries_;                          // in the order opened
  std::unordered_map<std::string, std::size_t> index_;  // id -> position in entries_
};

// Waits on a plain thread for the decision, at most `timeout`.
//
// When the time runs out the receiver is closed before this returns, so a decision that arrives
// from then on is refused (`resolve` answers `agent_gone` and marks the approval expired) instead
// of being recorded as approved while nobody acts on it; a decision handed over just before the
// close is still returned. After `timed_out` or `closed` the caller ends the approval with
// `finish` (expired), which changes nothing when it has already ended.
std::expected<records::ApprovalDecision, async::WaitError> wait_for_decision(DecisionReceiver& decision,
                                                                             std::chrono::milliseconds timeout);

}  // namespace vellicor::approvals
