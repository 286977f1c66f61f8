#pragma once
// The brain as one agent's brain MCP server uses it: one project, one author. Through it the agents
// claim tasks, post notes, hand work on and review handoffs; the app only reads what they write.
//
// It opens the file the app created (never creating one) and refuses any file that is not the app's
// current brain rather than changing it. Every write runs in a transaction that takes the
// write lock first, with bound parameters only, so checks and writes cannot interleave with another
// agent's: of two agents claiming one task, exactly one wins.
//
// Who writes: notes and claims carry "{agent} ({provider})" with the session; handoffs and reviews
// carry the bare agent name, the name other agents and the app address handoffs to.
//
// Handoff life: "open" (waiting for its receiver, or for any agent without one). In review mode
// (the project names a reviewer, and the sender is someone else) a handoff starts "in_review" with
// that reviewer; the review sets it "open" again (verdict "approved") or "changes_requested".
//
// Not thread-safe: the server uses it from one thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/brain/agent_context.h"
#include "core/brain/brain_error.h"
#include "core/brain/records.h"
#include "core/brain/sqlite.h"

namespace vellicor::brain {

struct HandoffRequest {
  std::string summary{};
  std::optional<std::int64_t> task_id{};
  std::optional<std::string> to_agent{};  // absent: any agent may pick it up
  std::optional<std::string> branch{};
  std::optional<std::string> commit{};
  std::optional<std::string> worktree{};
  std::optional<TestResult> test{};
  std::optional<std::string> open_question{};
};

enum class ReviewVerdict { approved, changes_requested };

// The verdicts' names in the enum's order, as stored in review_verdict and offered to the agents.
inline constexpr std::string_view kVerdictNames[] = {"approved", "changes_requested"};

// "approved" or "changes_requested".
std::string_view verdict_name(ReviewVerdict verdict);

class AgentBrain {
 public:
  // How many of the newest notes `context` returns.
  static constexpr std::int64_t kContextNotes = 30;
  // How many of the newest waiting handoffs and reviews `context` returns, each.
  static constexpr std::int64_t kContextHandoffs = 50;

  // Opens an existing brain file that the app has made current (judged read-only first, brain_file.h)
  // and has opened since it was copied (a -wal without its -shm waits for the app), then gives the
  // connection the app's settings; a refused file is left byte for byte as it was, its journals
  // included. The project is not looked at here: every operation checks it.
  static BrainResult<std::unique_ptr<AgentBrain>> open(const std::filesystem::path& path, std::string project_id,
                                                       AuthorIdentity author);

  AgentBrain(const AgentBrain&) = delete;
  AgentBrain& operator=(const AgentBrain&) = delete;

  BrainResult<AgentContext> context();

  // Claims an open task of the project for this agent. Errors: task not found (also for a task of
  // another project), already claimed, not open (done).
  BrainResult<Task> claim_task(std::int64_t task_id);

  // A note of `kind` ("note", "finding", "decision", ...), optionally tied to a task of the project.
  // A blank kind or body is invalid.
  BrainResult<Note> post_note(std::string_view kind, std::string_view body, std::optional<std::int64_t> task_id);

  // Records a handoff from this agent; see the handoff life above. A blank summary is invalid; blank
  // optional texts are stored as absent and the receiver's name is trimmed.
  BrainResult<Handoff> hand_off(const HandoffRequest& request);

  // The verdict on a handoff that waits for this agent's review, with optional notes (stored
  // trimmed; blank means none). Also posts a note of kind "review" so the verdict shows among the
  // project's decisions and reviews.
  BrainResult<Handoff> review(std::int64_t handoff_id, ReviewVerdict verdict, std::string_view notes);

  const std::string& project_id() const { return project_id_; }
  const AuthorIdentity& author() const { return author_; }

 private:
  AgentBrain(Connection db, std::string project_id, AuthorIdentity author);

  // "{agent} ({provider})"
  std::string signature() const;
  BrainResult<Project> project();
  // A task or handoff of this project; one of another project counts as not found.
  BrainResult<Task> task(std::int64_t id);
  BrainResult<Handoff> handoff(std::int64_t id);

  Connection db_;
  std::string project_id_;
  AuthorIdentity author_;
};

}  // namespace vellicor::brain
