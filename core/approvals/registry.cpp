/*
 * Keeps approvals in a vector that only grows, with a map from id to position, and moves each one
 * out of pending once. Opening stores the sending half of a channel and hands out the receiving
 * half; a decision travels over it, while an end without a decision drops the sender. Changes are
 * made to the stored entry under the mutex, copied, and reported after it is released, so
 * concurrent changes to different approvals may be reported in another order than they were made.
 */
#include "core/approvals/registry.h"

#include <algorithm>

#include "core/base/clock.h"
#include "core/base/ids.h"

namespace vellicor::approvals {

using records::Approval;
using records::ApprovalDecision;
using records::ApprovalKind;
using records::ApprovalRequest;
using records::ApprovalState;
using records::EventSender;
using records::SupervisorEvent;

namespace {

// The switch has no default, so a compiler can warn when a kind is added. A value outside the
// enumerators counts as denied, never as consent.
ApprovalState state_after(ApprovalDecision::Kind kind) {
  switch (kind) {
    case ApprovalDecision::Kind::approve: return ApprovalState::approved;
    case ApprovalDecision::Kind::deny: return ApprovalState::denied;
    case ApprovalDecision::Kind::answer: return ApprovalState::answered;
  }
  return ApprovalState::denied;
}

}  // namespace

ApprovalRegistry::ApprovalRegistry(std::optional<EventSender> events) : events_(std::move(events)) {}

ApprovalRegistry::Opened ApprovalRegistry::open(ApprovalRequest request) {
  auto [responder, receiver] = async::oneshot<ApprovalDecision>();
  Approval approval{new_uuid(), std::move(request), ApprovalState::pending, now_ms(), std::nullopt};
  {
    std::lock_guard lock(m_);
    // The size before the push is the new entry's position: the third approval gets 2. Positions
    // stay valid because entries are neither removed nor reordered.
    index_.emplace(approval.id, entries_.size());
    entries_.push_back(Entry{approval, std::move(responder)});
  }
  // Sent once the entry is stored, so a listener that resolves the id straight away finds it.
  send_event(events_, SupervisorEvent::ApprovalAdded{approval});
  return {std::move(approval), std::move(receiver)};
}

std::expected<Approval, ResolveError> ApprovalRegistry::resolve(std::string_view id, ApprovalDecision decision) {
  Approval copy;
  bool delivered = false;
  {
    std::lock_guard lock(m_);
    const auto it = index_.find(std::string(id));
    if (it == index_.end()) return std::unexpected(ResolveError::not_found());
    Entry& entry = entries_[it->second];
    Approval& approval = entry.approval;
    if (approval.state != ApprovalState::pending) return std::unexpected(ResolveError::already_decided(approval.state));
    const bool question = approval.request.kind == ApprovalKind::question;
    if (decision.kind == ApprovalDecision::Kind::approve && question) {
      return std::unexpected(ResolveError::invalid("questions need an answer or a deny"));
    }
    if (decision.kind == ApprovalDecision::Kind::answer && !question) {
      return std::unexpected(ResolveError::invalid("only questions take an answer"));
    }
    // Worked out before the send below, which moves the decision away.
    const ApprovalState decided = state_after(decision.kind);
    approval.resolved_at = now_ms();
    if (entry.responder) {
      // Still under the lock: the hand-over never blocks, and a concurrent finish cannot slip in.
      delivered = entry.responder->send(std::move(decision));
      entry.responder.reset();
    }
    approval.state = delivered ? decided : ApprovalState::expired;
    // Copied while locked: after the release, another thread's open may grow the vector and leave
    // the reference dangling.
    copy = approval;
  }
  send_event(events_, SupervisorEvent::ApprovalUpdated{copy});
  if (!delivered) return std::unexpected(ResolveError::agent_gone());
  return copy;
}

void ApprovalRegistry::finish(std::string_view id, ApprovalState state) {
  if (state == ApprovalState::pending) return;  // an approval leaves pending exactly once
  Approval copy;
  {
    std::lock_guard lock(m_);
    const auto it = index_.find(std::string(id));
    if (it == index_.end()) return;
    Entry& entry = entries_[it->second];
    if (entry.approval.state != ApprovalState::pending) return;
    entry.responder.reset();  // the waiting side sees its channel closed
    entry.approval.state = state;
    entry.approval.resolved_at = now_ms();
    copy = entry.approval;
  }
  send_event(events_, SupervisorEvent::ApprovalUpdated{std::move(copy)});
}

void ApprovalRegistry::cancel_session(std::string_view session_id) {
  // Ids are collected first because finish locks the same non-recursive mutex, and calling it
  // inside the scan would deadlock. An approval opened after the scan is not included.
  std::vector<std::string> ids;
  {
    std::lock_guard lock(m_);
    for (const auto& entry : entries_) {
      if (entry.approval.state == ApprovalState::pending && entry.approval.request.session_id == session_id) {
        ids.push_back(entry.approval.id);
      }
    }
  }
  // Each finish takes the lock again; one decided in between is left alone.
  for (const auto& id : ids) finish(id, ApprovalState::expired);
}

std::vector<Approval> ApprovalRegistry::list() const {
  std::vector<Approval> out;
  {
    std::lock_guard lock(m_);
    out.reserve(entries_.size());
    for (const auto& entry : entries_) out.push_back(entry.approval);
  }
  // open reads the clock before it takes the lock, so entries can be stored out of time order: one
  // stamped 101 may precede one stamped 100. Sorting the copies corrects that without touching the
  // positions in the index.
  std::stable_sort(out.begin(), out.end(),
                   [](const Approval& a, const Approval& b) { return a.created_at < b.created_at; });
  return out;
}

std::expected<ApprovalDecision, async::WaitError> wait_for_decision(DecisionReceiver& decision,
                                                                    std::chrono::milliseconds timeout) {
  auto result = decision.wait_for(timeout);
  if (result || result.error() != async::WaitError::timed_out) return result;
  // Close first, then look. The other way round, a decision sent between the two steps would be
  // accepted by resolve and yet missed here.
  decision.close();
  if (auto late = decision.try_recv()) return std::move(*late);
  return result;
}

}  // namespace vellicor::approvals
