#include "core/hooks/handle_request.h"

#include "core/base/ids.h"
#include "core/base/json_member.h"
#include "core/base/text.h"
#include "core/hooks/http_reply.h"
#include "core/hooks/http_request.h"
#include "core/hooks/notice.h"
#include "core/hooks/permission.h"
#include "core/hooks/route.h"

namespace vellicor::hooks {

using approvals::ApprovalRegistry;
using approvals::wait_for_decision;
using records::ApprovalDecision;
using records::ApprovalRequest;
using records::ApprovalState;
using records::SupervisorEvent;

namespace {

constexpr std::string_view kTokenHeader = "X-Vellicor-Token";

void serve_notice(ByteStream& stream, const HookContext& context, const std::string& session_id,
                  const HookSession& session, std::string_view body) {
  if (auto notice = read_notice(body)) {
    send_event(context.events,
               SupervisorEvent::AgentNotice{session_id, session.requester.agent_name, session.requester.project_name,
                                            std::move(notice->kind), std::move(notice->message)});
  }
  reply_json(stream, 200, Json::object());
}

Json decide(const HookContext& context, ApprovalRegistry::Opened& opened, const Json& tool_input) {
  const auto outcome = wait_for_decision(opened.decision, context.wait);
  if (!outcome) {
    context.approvals->finish(opened.approval.id, ApprovalState::expired);
    return deny_decision(outcome.error() == async::WaitError::closed ? kStoppedMessage : kTimedOutMessage);
  }
  switch (outcome->kind) {
    case ApprovalDecision::Kind::approve: return allow_decision();
    case ApprovalDecision::Kind::deny: return deny_decision(kDeniedMessage);
    case ApprovalDecision::Kind::answer: return allow_decision(answered_input(tool_input, outcome->text));
  }
  return deny_decision(kDeniedMessage);
}

void serve_permission(ByteStream& stream, const HookContext& context, const std::string& session_id,
                      const HookSession& session, const Json& payload) {
  if (member_as_string(payload, "hook_event_name") != "PermissionRequest") {
    reply_json(stream, 200, Json::object());
    return;
  }
  const std::string title = member_as_string(payload, "tool_name").value_or("tool");
  const Json* input = find_member(payload, "tool_input");
  const Json tool_input = input ? *input : Json(nullptr);
  auto detail = permission_detail(title, tool_input);

  ApprovalRequest request;
  request.session_id = session_id;
  request.requester = session.requester;
  request.kind = detail.kind;
  request.title = title;
  request.action = std::move(detail.action);
  request.cwd = member_as_string(payload, "cwd");
  request.reason = member_as_string(tool_input, "description");
  request.provider_ref = "hook:" + new_uuid();

  auto opened = context.approvals->open(std::move(request));
  reply_json(stream, 200, permission_reply(decide(context, opened, tool_input)));
}

}  // namespace

void handle_hook_request(ByteStream& stream, const HookContext& context) {
  RequestReader reader(stream);
  const auto head = reader.read_head();
  if (!head) {
    // Not HTTP at all, or nothing complete arrived: answer what can be answered, drop the rest.
    if (head.error() == HeadError::malformed) reply_error(stream, 400, "bad request");
    if (head.error() == HeadError::too_large) reply_error(stream, 431, "request head too large");
    return;
  }

  // 1. The road and the session id.
  const auto route = route_of(*head);
  if (!route) {
    reply_error(stream, 404, "not found");
    return;
  }
  const bool permission = route->road == Road::permission;

  // 2. The registration, copied; the lock is not held beyond the lookup.
  const auto session = context.registrations->find(route->session_id);
  if (!session) {
    reply_error(stream, permission ? 403 : 404, "unknown session");
    return;
  }

  // 3. The token: the first header of that name, compared without an early exit.
  const auto token = head->header(kTokenHeader);
  if (!token || !constant_time_equal(*token, session->token)) {
    reply_error(stream, 403, "bad token");
    return;
  }

  // 4. The body, at most 1 MiB, as UTF-8 text.
  if (expects_continue(*head)) (void)stream.write_all(kContinueReply);
  const auto body = reader.read_body(*head, kMaxBodyBytes);
  if (!body || !is_valid_utf8(*body)) {
    reply_error(stream, 400, "bad body");
    return;
  }

  if (!permission) {
    serve_notice(stream, context, route->session_id, *session, *body);
    return;
  }

  // 5. The permission road needs JSON.
  const auto payload = parse_strict(*body);
  if (!payload) {
    reply_error(stream, 400, "bad json");
    return;
  }
  serve_permission(stream, context, route->session_id, *session, *payload);
}

}  // namespace vellicor::hooks
