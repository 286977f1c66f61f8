#pragma once
// The brain's records, one per row of its tables, and their JSON forms (generic values: keys sorted,
// absent optional fields as null).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"

namespace vellicor::brain {

struct Project {
  std::string id;
  std::string name;
  std::string repo_path;
  std::int64_t created_at = 0;
  std::optional<std::string> reviewer;  // the agent that reviews every handoff; absent when off

  bool operator==(const Project&) const = default;
};

struct Task {
  std::int64_t id = 0;
  std::string project_id;
  std::string title;
  std::string detail;
  std::string status;  // "open", "claimed" or "done"
  std::optional<std::string> claimed_by;
  std::optional<std::string> claimed_session;
  std::string created_by;
  std::int64_t updated_at = 0;

  bool operator==(const Task&) const = default;
};

struct Note {
  std::int64_t id = 0;
  std::string project_id;
  std::optional<std::int64_t> task_id;
  std::string kind;
  std::string body;
  std::string author;
  std::string author_session;
  std::int64_t created_at = 0;

  bool operator==(const Note&) const = default;
};

// The one test or check result a handoff may carry.
struct TestResult {
  std::string command;
  bool passed = false;
  std::string summary;

  bool operator==(const TestResult&) const = default;
};

struct Handoff {
  std::int64_t id = 0;
  std::string project_id;
  std::optional<std::int64_t> task_id;
  std::string from_agent;
  std::string from_session;
  std::optional<std::string> to_agent;
  std::string summary;
  std::optional<std::string> branch;
  std::optional<std::string> commit;  // stored in the column commit_sha
  std::optional<std::string> worktree;
  std::optional<TestResult> test;  // stored as JSON in the column test_json
  std::optional<std::string> open_question;
  std::string status;
  std::optional<std::string> picked_up_by;
  std::int64_t created_at = 0;
  std::optional<std::string> reviewer;
  std::optional<std::string> review_verdict;
  std::optional<std::string> review_notes;

  bool operator==(const Handoff&) const = default;
};

// A project's brain as the brain view shows it: every task, the newest notes and handoffs.
struct ProjectView {
  Project project;
  std::vector<Task> tasks;
  std::vector<Note> notes;
  std::vector<Handoff> handoffs;
};

// Who writes a row.
struct AuthorIdentity {
  std::string agent;
  std::string provider;
  std::string session;
};

Json to_json(const Project& project);
Json to_json(const Task& task);
Json to_json(const Note& note);
Json to_json(const TestResult& test);
Json to_json(const Handoff& handoff);
Json to_json(const ProjectView& view);

// A JSON array of the records' JSON forms, in order.
template <typename T>
Json list_json(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

}  // namespace vellicor::brain
