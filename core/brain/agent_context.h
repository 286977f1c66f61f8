#pragma once
// What one agent reads of its project's brain before it starts: the work still to do, what others
// wrote lately, and the handoffs that wait for it.

#include <vector>

#include "core/base/json.h"
#include "core/brain/records.h"

namespace vellicor::brain {

struct AgentContext {
  Project project;
  std::vector<Task> tasks;        // open and claimed, oldest first
  std::vector<Note> notes;        // the newest notes of every kind, oldest first
  std::vector<Handoff> handoffs;  // open for this agent or for anyone (not its own), or sent back to it
  std::vector<Handoff> reviews;   // in review with this agent as the reviewer
};

// {"handoffs_waiting", "notes", "project", "reviews_waiting", "tasks"}
Json to_json(const AgentContext& context);

}  // namespace vellicor::brain
