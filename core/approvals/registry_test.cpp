/*
 * Checks the registry from both of its sides: what the waiting side receives on its channel, and
 * what listeners learn from events. The fixture connects a registry to an event channel and keeps
 * the receiving end, so a test can empty the queue after its setup and then compare exactly what
 * the next call sent. The later tests add threads and timeouts to cover a decision that meets a
 * wait, a late finish or a cancelled session.
 */
#include "core/approvals/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "core/base/clock.h"

namespace vellicor::approvals {

using records::Approval;
using records::ApprovalDecision;
using records::ApprovalKind;
using records::ApprovalRequest;
using records::ApprovalState;
using records::event_channel;
using records::EventReceiver;
using records::EventSender;
using records::SupervisorEvent;

namespace {

using namespace std::chrono_literals;

// Equal arguments give equal requests, so a test can compare a stored request with a second call.
// Only the kind, the session and the texts that follow from the kind vary.
ApprovalRequest request(ApprovalKind kind, std::string session = "s1") {
  ApprovalRequest r;
  r.session_id = std::move(session);
  r.requester.agent_name = "Fix login";
  r.requester.provider = "claude";
  r.requester.project_id = "shop";
  r.requester.project_name = "Shop";
  r.requester.profile_label = "Work";
  r.kind = kind;
  r.title = kind == ApprovalKind::question ? "AskUserQuestion" : "Bash";
  r.action = kind == ApprovalKind::question ? "Which port?" : "rm -rf build";
  r.provider_ref = "hook:x";
  return r;
}

// GoogleTest builds a new fixture for each test, so approvals and queued events do not carry over
// from one to the next.
class RegistryTest : public ::testing::Test {
 protected:
  // Both members are optional because the channel has to exist before either can be built. The
  // registry can be neither copied nor moved, so it is constructed in place.
  RegistryTest() {
    auto [tx, rx] = event_channel();
    registry_.emplace(std::optional<EventSender>(std::move(tx)));
    events_.emplace(std::move(rx));
  }

  // Every event queued so far.
  std::vector<SupervisorEvent> drain() {
    // Takes the events off the queue, so a second call returns only what was sent in between.
    // Tests call it after open to drop the ApprovalAdded events.
    std::vector<SupervisorEvent> out;
    while (auto e = events_->try_recv()) out.push_back(std::move(*e));
    return out;
  }

  // The approvals of the ApprovalUpdated events queued so far; fails on any other event.
  std::vector<Approval> updates() {
    std::vector<Approval> out;
    for (auto& e : drain()) {
      const auto* u = e.get_if<SupervisorEvent::ApprovalUpdated>();
      // EXPECT records the failure and carries on, hence the null check before the pointer is
      // used.
      EXPECT_NE(u, nullptr) << e.type();
      if (u) out.push_back(u->approval);
    }
    return out;
  }

  ApprovalRegistry& reg() { return *registry_; }

  std::optional<ApprovalRegistry> registry_;
  std::optional<EventReceiver> events_;
};

TEST_F(RegistryTest, OpenSendsAddedWithAPendingCopy) {
  // Read before the call, so created_at may equal it when both fall in the same millisecond, but
  // may not be smaller.
  const auto before = now_ms();
  auto opened = reg().open(request(ApprovalKind::command));
  // The pattern is that of a random (version 4) UUID in lower case: the third group starts with 4
  // and the fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(opened.approval.id,
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(opened.approval.state, ApprovalState::pending);
  EXPECT_GE(opened.approval.created_at, before);
  EXPECT_EQ(opened.approval.resolved_at, std::nullopt);
  EXPECT_EQ(opened.approval.request, request(ApprovalKind::command));
  const auto events = drain();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_NE(events[0].get_if<SupervisorEvent::ApprovalAdded>(), nullptr);
  EXPECT_EQ(events[0].get_if<SupervisorEvent::ApprovalAdded>()->approval, opened.approval);
}

TEST_F(RegistryTest, DecisionsReachTheWaitingSide) {
  struct Case {
    ApprovalKind kind;
    ApprovalDecision decision;
    ApprovalState state;
  };
  // Covers the accepted pairings: a deny suits a question as well as an action, and an empty
  // answer is still an answer, not a refusal or a missing decision.
  const Case cases[] = {
      {ApprovalKind::command, ApprovalDecision::approve(), ApprovalState::approved},
      {ApprovalKind::file_change, ApprovalDecision::deny(), ApprovalState::denied},
      {ApprovalKind::question, ApprovalDecision::deny(), ApprovalState::denied},
      {ApprovalKind::question, ApprovalDecision::answer("8080"), ApprovalState::answered},
      {ApprovalKind::question, ApprovalDecision::answer(""), ApprovalState::answered},
  };
  for (const auto& c : cases) {
    auto opened = reg().open(request(c.kind));
    // Without this, updates() would fail on the ApprovalAdded event.
    drain();
    const auto resolved = reg().resolve(opened.approval.id, c.decision);
    ASSERT_TRUE(resolved.has_value()) << resolved.error().message();
    EXPECT_EQ(resolved->state, c.state);
    ASSERT_TRUE(resolved->resolved_at.has_value());
    EXPECT_GE(*resolved->resolved_at, resolved->created_at);
    EXPECT_EQ(opened.decision.try_recv(), c.decision);
    EXPECT_EQ(updates(), std::vector<Approval>{*resolved});
  }
}

// The two approvals are shared by all the cases. That works because a refusal leaves them pending,
// so each case meets the same state and fails for its own reason.
TEST_F(RegistryTest, RefusalsChangeNothingAndSendNothing) {
  auto command = reg().open(request(ApprovalKind::command));
  auto question = reg().open(request(ApprovalKind::question));
  drain();
  struct Case {
    std::string id;
    ApprovalDecision decision;
    std::string text;
  };
  const Case cases[] = {
      {"no-such-id", ApprovalDecision::approve(), "no such request"},
      {question.approval.id, ApprovalDecision::approve(), "questions need an answer or a deny"},
      {command.approval.id, ApprovalDecision::answer("x"), "only questions take an answer"},
  };
  for (const auto& c : cases) {
    const auto r = reg().resolve(c.id, c.decision);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message(), c.text);
  }
  EXPECT_TRUE(drain().empty());
  for (const auto& a : reg().list()) EXPECT_EQ(a.state, ApprovalState::pending);
  // The refused answer must not have reached the channel either; checking the stored state alone
  // would not show that.
  EXPECT_EQ(command.decision.try_recv(), std::nullopt);
}

TEST_F(RegistryTest, AlreadyDecidedNamesTheStateCapitalised) {
  struct Case {
    ApprovalState end;
    std::string text;
  };
  const Case cases[] = {
      {ApprovalState::approved, "request is already Approved"},
      {ApprovalState::denied, "request is already Denied"},
      {ApprovalState::answered, "request is already Answered"},
      {ApprovalState::expired, "request is already Expired"},
      {ApprovalState::withdrawn, "request is already Withdrawn"},
  };
  for (const auto& c : cases) {
    // Only a question accepts an answer, so that case needs one; the other end states are reached
    // from a command.
    auto opened =
        reg().open(request(c.end == ApprovalState::answered ? ApprovalKind::question : ApprovalKind::command));
    const auto& id = opened.approval.id;
    switch (c.end) {
      case ApprovalState::approved: ASSERT_TRUE(reg().resolve(id, ApprovalDecision::approve())); break;
      case ApprovalState::denied: ASSERT_TRUE(reg().resolve(id, ApprovalDecision::deny())); break;
      case ApprovalState::answered: ASSERT_TRUE(reg().resolve(id, ApprovalDecision::answer("a"))); break;
      // Expired and withdrawn cannot come from a decision handed over to a live receiver, so
      // finish sets them directly.
      default: reg().finish(id, c.end); break;
    }
    drain();
    // A deny is valid for both kinds, so the refusal can only come from the state.
    const auto again = reg().resolve(id, ApprovalDecision::deny());
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(), c.text);
    EXPECT_EQ(again.error().state(), c.end);
    EXPECT_TRUE(drain().empty());
    // The newest approval is last, and ties keep their opening order, so this is the one opened in
    // this round.
    EXPECT_EQ(reg().list().back().state, c.end);
  }
}

// The receiver is moved into an inner block and destroyed at its closing brace, which is how a
// departed agent looks to resolve. The call then fails and yet changes the state, unlike the other
// refusals: one update goes out, and the list holds the same expired copy.
TEST_F(RegistryTest, GoneAgentMakesTheApprovalExpired) {
  auto opened = reg().open(request(ApprovalKind::command));
  { auto gone = std::move(opened.decision); }
  drain();
  const auto r = reg().resolve(opened.approval.id, ApprovalDecision::approve());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ResolveError::Kind::agent_gone);
  EXPECT_EQ(r.error().message(), "the agent is no longer waiting for this request");
  const auto sent = updates();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].state, ApprovalState::expired);
  EXPECT_TRUE(sent[0].resolved_at.has_value());
  EXPECT_EQ(reg().list().at(0), sent[0]);
}

TEST_F(RegistryTest, FinishClosesTheChannelOnceAndOnlyWhilePending) {
  auto opened = reg().open(request(ApprovalKind::command, "codex-session"));
  drain();
  reg().finish(opened.approval.id, ApprovalState::withdrawn);
  // Closed, not timed_out: the waiting side learns of the end at once instead of sitting out its
  // time.
  EXPECT_EQ(opened.decision.wait_for(1s).error(), async::WaitError::closed);
  const auto sent = updates();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].state, ApprovalState::withdrawn);
  EXPECT_TRUE(sent[0].resolved_at.has_value());

  // Neither a second finish nor an unknown id may send an event, and the first end state stays.
  reg().finish(opened.approval.id, ApprovalState::expired);
  reg().finish("no-such-id", ApprovalState::expired);
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(reg().list().at(0).state, ApprovalState::withdrawn);
}

TEST_F(RegistryTest, CancelSessionExpiresOnlyItsPendingApprovals) {
  auto a = reg().open(request(ApprovalKind::command, "s1"));
  auto b = reg().open(request(ApprovalKind::question, "s1"));
  auto decided = reg().open(request(ApprovalKind::command, "s1"));
  auto other = reg().open(request(ApprovalKind::command, "s2"));
  ASSERT_TRUE(reg().resolve(decided.approval.id, ApprovalDecision::deny()));
  drain();

  reg().cancel_session("s1");
  const auto sent = updates();
  ASSERT_EQ(sent.size(), 2u);
  // The scan runs in the order opened and finish is called in that order, so the updates arrive as
  // a, then b.
  EXPECT_EQ(sent[0].id, a.approval.id);
  EXPECT_EQ(sent[1].id, b.approval.id);
  for (const auto& s : sent) EXPECT_EQ(s.state, ApprovalState::expired);
  EXPECT_EQ(a.decision.wait_for(1s).error(), async::WaitError::closed);

  for (const auto& approval : reg().list()) {
    if (approval.id == decided.approval.id) {
      EXPECT_EQ(approval.state, ApprovalState::denied);
    } else if (approval.id == other.approval.id) {
      EXPECT_EQ(approval.state, ApprovalState::pending);
    }
  }
}

// Decided approvals stay listed and keep their place; finishing the second one must not move it.
TEST_F(RegistryTest, ListKeepsDecidedApprovalsOldestFirst) {
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(reg().open(request(ApprovalKind::command)).approval.id);
    // The pause puts the last two approvals in a later millisecond, while the first three may
    // share one. The list is thus checked both for sorting by time and for keeping ties in the
    // order opened.
    if (i == 2) std::this_thread::sleep_for(2ms);
  }
  reg().finish(ids[1], ApprovalState::expired);
  const auto listed = reg().list();
  ASSERT_EQ(listed.size(), 5u);
  for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i].id, ids[i]);
  EXPECT_EQ(listed[1].state, ApprovalState::expired);
}

TEST_F(RegistryTest, ThreadBlockedOnTheDecisionReceivesIt) {
  auto opened = reg().open(request(ApprovalKind::question));
  std::optional<std::expected<ApprovalDecision, async::WaitError>> got;
  std::thread waiter([&] { got = wait_for_decision(opened.decision, 30s); });
  // Gives the waiter time to block first. The result does not depend on it: a decision sent
  // earlier waits in the channel.
  std::this_thread::sleep_for(20ms);
  std::thread decider([&] { ASSERT_TRUE(reg().resolve(opened.approval.id, ApprovalDecision::answer("yes"))); });
  decider.join();
  waiter.join();
  // Read only after the join, which makes the waiter's write visible here without a lock.
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_EQ(**got, ApprovalDecision::answer("yes"));
}

// The timed-out wait has closed the receiver, so the approval in between cannot be delivered:
// resolve itself marks it expired and sends the one update. The finish that follows finds it no
// longer pending and adds nothing.
TEST_F(RegistryTest, DecisionAfterTheWaitRanOutIsRefused) {
  auto opened = reg().open(request(ApprovalKind::command));
  drain();
  const auto waited = wait_for_decision(opened.decision, 5ms);
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(waited.error(), async::WaitError::timed_out);

  // The user decides between the end of the wait and the waiting side's finish.
  const auto late = reg().resolve(opened.approval.id, ApprovalDecision::approve());
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().kind(), ResolveError::Kind::agent_gone);
  reg().finish(opened.approval.id, ApprovalState::expired);

  const auto sent = updates();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].state, ApprovalState::expired) << "never shown as approved";
  EXPECT_EQ(reg().list().at(0).state, ApprovalState::expired);
}

TEST_F(RegistryTest, DecisionThatBeatTheTimeoutIsKept) {
  auto opened = reg().open(request(ApprovalKind::command));
  ASSERT_TRUE(reg().resolve(opened.approval.id, ApprovalDecision::approve()));
  // The decision is already in the channel, so even a wait of no length must return it rather than
  // report a timeout.
  const auto waited = wait_for_decision(opened.decision, 0ms);
  ASSERT_TRUE(waited.has_value());
  EXPECT_EQ(*waited, ApprovalDecision::approve());
}

// Four threads approve every request while a fifth cancels the sessions, so up to five calls
// compete for each approval. Whichever gets the lock first decides it; the test then checks that
// the events, the channels and the list agree on the winner.
TEST_F(RegistryTest, RacingDecisionsAndCancelsEndEachApprovalOnce) {
  constexpr int kApprovals = 200;
  std::vector<Approval> opened;
  std::vector<DecisionReceiver> receivers;
  for (int i = 0; i < kApprovals; ++i) {
    // Spreads the 200 approvals over sessions s0 to s3, 50 in each.
    auto o = reg().open(request(ApprovalKind::command, "s" + std::to_string(i % 4)));
    opened.push_back(o.approval);
    receivers.push_back(std::move(o.decision));
  }
  drain();
  std::vector<std::thread> threads;
  std::atomic<int> approved{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kApprovals; ++i) {
        // Each thread visits all 200 but starts elsewhere, at 0, 37, 74 or 111, and wraps round:
        // thread 3 at step 100 takes (100 + 111) % 200 = 11. Only a successful resolve is counted.
        if (reg().resolve(opened[(i + t * 37) % kApprovals].id, ApprovalDecision::approve())) ++approved;
      }
    });
  }
  threads.emplace_back([&] {
    for (int s = 0; s < 4; ++s) reg().cancel_session("s" + std::to_string(s));
  });
  for (auto& t : threads) t.join();

  const auto sent = updates();
  // A losing call sends nothing, so the total equals the number of approvals, not the number of
  // attempts.
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(kApprovals)) << "one update per approval";
  int approved_updates = 0;
  const auto listed = reg().list();
  for (int i = 0; i < kApprovals; ++i) {
    // One thread opened them all in order, so index i names the same approval in the list and
    // among the receivers.
    const auto got = receivers[i].try_recv();
    const ApprovalState final_state = listed[i].state;
    if (final_state == ApprovalState::approved) {
      ++approved_updates;
      EXPECT_EQ(got, ApprovalDecision::approve()) << "an approved request reached its agent";
    } else {
      EXPECT_EQ(final_state, ApprovalState::expired);
      EXPECT_EQ(got, std::nullopt);
    }
  }
  // The receivers are still alive, so each approval that won was delivered, and the count of
  // successful calls must match the approved states.
  EXPECT_EQ(approved_updates, approved.load());
}

}  // namespace
}  // namespace vellicor::approvals
