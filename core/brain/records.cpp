/*
 * Turns the brain's records into JSON objects through one to_json overload per record type, with
 * keys that repeat the member names. The overloads build on each other: a view converts its
 * project directly and its three lists through list_json, which calls the element type's overload,
 * and a handoff nests its test result.
 */
#include "core/brain/records.h"

namespace vellicor::brain {

namespace {

// Only absence gives null: a present empty string or a present 0 stays a value, so "" and unset
// remain distinct for the reader.
template <typename T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Json to_json(const Project& p) {
  return Json{{"id", p.id},
              {"name", p.name},
              {"repo_path", p.repo_path},
              {"created_at", p.created_at},
              {"reviewer", optional_json(p.reviewer)}};
}

Json to_json(const Task& t) {
  return Json{{"id", t.id},
              {"project_id", t.project_id},
              {"title", t.title},
              {"detail", t.detail},
              {"status", t.status},
              {"claimed_by", optional_json(t.claimed_by)},
              {"claimed_session", optional_json(t.claimed_session)},
              {"created_by", t.created_by},
              {"updated_at", t.updated_at}};
}

Json to_json(const Note& n) {
  return Json{{"id", n.id},
              {"project_id", n.project_id},
              {"task_id", optional_json(n.task_id)},
              {"kind", n.kind},
              {"body", n.body},
              {"author", n.author},
              {"author_session", n.author_session},
              {"created_at", n.created_at}};
}

Json to_json(const TestResult& t) { return Json{{"command", t.command}, {"passed", t.passed}, {"summary", t.summary}}; }

// The test result goes through the TestResult overload instead of optional_json, so it becomes a
// nested object; h.test is dereferenced only when it is set.
Json to_json(const Handoff& h) {
  return Json{{"id", h.id},
              {"project_id", h.project_id},
              {"task_id", optional_json(h.task_id)},
              {"from_agent", h.from_agent},
              {"from_session", h.from_session},
              {"to_agent", optional_json(h.to_agent)},
              {"summary", h.summary},
              {"branch", optional_json(h.branch)},
              {"commit", optional_json(h.commit)},
              {"worktree", optional_json(h.worktree)},
              {"test", h.test ? to_json(*h.test) : Json(nullptr)},
              {"open_question", optional_json(h.open_question)},
              {"status", h.status},
              {"picked_up_by", optional_json(h.picked_up_by)},
              {"created_at", h.created_at},
              {"reviewer", optional_json(h.reviewer)},
              {"review_verdict", optional_json(h.review_verdict)},
              {"review_notes", optional_json(h.review_notes)}};
}

// An empty list becomes [] and not null, and the elements keep the order of their vector.
Json to_json(const ProjectView& v) {
  return Json{{"project", to_json(v.project)},
              {"tasks", list_json(v.tasks)},
              {"notes", list_json(v.notes)},
              {"handoffs", list_json(v.handoffs)}};
}

}  // namespace vellicor::brain
