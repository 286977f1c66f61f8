/*
 * Pairs each kind of brain error with its finished message, so callers can branch on the kind and
 * show the text as it is. The constructor is private, so a new kind of failure needs a factory
 * here.
 */
#include "core/brain/brain_error.h"

namespace vellicor::brain {

BrainError BrainError::db(std::string library_message) { return {Kind::db, "database error: " + library_message}; }

BrainError BrainError::task_not_found(std::int64_t task) {
  return {Kind::task_not_found, "task " + std::to_string(task) + " not found"};
}

BrainError BrainError::already_claimed(std::int64_t task, const std::string& by) {
  return {Kind::already_claimed, "task " + std::to_string(task) + " is already claimed by " + by};
}

// The status is put in as stored: task 7 with status "claimed" would read "task 7 is claimed, not
// open".
BrainError BrainError::not_open(std::int64_t task, const std::string& status) {
  return {Kind::not_open, "task " + std::to_string(task) + " is " + status + ", not open"};
}

BrainError BrainError::not_owner(std::int64_t task, const std::string& owner) {
  return {Kind::not_owner, "task " + std::to_string(task) + " is claimed by " + owner + ", not by you"};
}

BrainError BrainError::handoff_not_found(std::int64_t handoff) {
  return {Kind::handoff_not_found, "handoff " + std::to_string(handoff) + " not found"};
}

BrainError BrainError::project_not_found(const std::string& project) {
  return {Kind::project_not_found, "project " + project + " not found"};
}

// Expects a whole clause: "task title is empty" becomes "invalid input: task title is empty".
BrainError BrainError::invalid(const std::string& what) { return {Kind::invalid, "invalid input: " + what}; }

}  // namespace vellicor::brain
