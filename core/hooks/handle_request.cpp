#include "core/hooks/handle_request.h"

#include "core/base/ids.h"
#include "core/base/json_member.h"
#include "core/base/text.h"
#include "core/hooks/http_reply.h"
#include "core/hooks/notice.h"
#include "core/hooks/permission.h"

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
  // The registration may have been removed (a deletion) or replaced (a later agent start) while the
  // body was read, and the session's approvals expired before this one was opened. Whoever removes a
  // registration does so before expiring the session's approvals, so an approval opened while the
  // registration still stands is expired by them, and one opened after is expired here.
  const auto current = context.registrations->find(session_id);
  if (!current || current->token != session.token) {
    context.approvals->finish(opened.approval.id, ApprovalState::expired);
    reply_json(stream, 200, permission_reply(deny_decision(kStoppedMessage)));
    return;
  }
  reply_json(stream, 200, permission_reply(decide(context, opened, tool_input)));
}

}  // namespace

std::optional<Refusal> head_refusal(HeadError error) {
  // Not HTTP at all, or nothing complete arrived: answer what can be answered, drop the rest.
  if (error == HeadError::malformed) return Refusal{400, "bad request"};
  if (error == HeadError::too_large) return Refusal{431, "request head too large"};
  return std::nullopt;
}

std::expected<Admitted, Refusal> admit_request(const HeadText& head, const HookRegistrations& registrations) {
  // 1. The road and the session id.
  auto route = route_of(head.method(), head.target());
  if (!route) return std::unexpected(Refusal{404, "not found"});
  const bool permission = route->road == Road::permission;

  // 2. The registration, copied; the lock is not held beyond the lookup.
  auto session = registrations.find(route->session_id);
  if (!session) return std::unexpected(Refusal{permission ? 403 : 404, "unknown session"});

  // 3. The token: the first header of that name, compared without an early exit.
  const auto token = head.first_header(kTokenHeader);
  if (!token) return std::unexpected(*head_refusal(token.error()));
  if (!*token || !constant_time_equal(**token, session->token)) return std::unexpected(Refusal{403, "bad token"});
  return Admitted{route->road, std::move(route->session_id), std::move(*session)};
}

std::expected<AdmittedHead, std::optional<Refusal>> admit_head(RequestReader& reader,
                                                               const HookRegistrations& registrations) {
  const auto text = reader.read_head_text();
  if (!text) return std::unexpected(head_refusal(text.error()));
  auto admitted = admit_request(*text, registrations);
  if (!admitted) return std::unexpected(admitted.error());
  auto head = text->parse();
  if (!head) return std::unexpected(head_refusal(head.error()));
  return AdmittedHead{std::move(*head), std::move(*admitted)};
}

void serve_admitted(RequestReader& reader, ByteStream& stream, const RequestHead& head, const Admitted& admitted,
                    const HookContext& context) {
  // 4. The body, at most 1 MiB, as UTF-8 text. A longer one is refused before the client is asked
  // to send it.
  if (announces_more_than(head, kMaxBodyBytes)) {
    reply_error(stream, 413, "body too large");
    return;
  }
  if (expects_continue(head)) (void)stream.write_all(kContinueReply);
  const auto body = reader.read_body(head, kMaxBodyBytes);
  if (!body && body.error() == BodyError::too_large) {
    reply_error(stream, 413, "body too large");
    return;
  }
  if (!body || !is_valid_utf8(*body)) {
    reply_error(stream, 400, "bad body");
    return;
  }

  if (admitted.road == Road::notice) {
    serve_notice(stream, context, admitted.session_id, admitted.session, *body);
    return;
  }

  // 5. The permission road needs JSON.
  const auto payload = parse_strict(*body);
  if (!payload) {
    reply_error(stream, 400, "bad json");
    return;
  }
  serve_permission(stream, context, admitted.session_id, admitted.session, *payload);
}

void handle_hook_request(ByteStream& stream, const HookContext& context) {
  RequestReader reader(stream);
  const auto head = admit_head(reader, *context.registrations);
  if (!head) {
    if (const auto& refusal = head.error()) reply_error(stream, refusal->status, refusal->text);
    return;
  }
  serve_admitted(reader, stream, head->head, head->admitted, context);
}

}  // namespace vellicor::hooks
