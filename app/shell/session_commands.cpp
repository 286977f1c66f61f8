/*
 * Carries out the profile, session, approval, input and browser commands. A handler reads its
 * arguments, decodes structured ones before touching the supervisor, and turns the result into an
 * answer: the record as JSON, null where there is nothing to return, or a failure with the error's
 * message.
 */
#include "app/shell/session_commands.h"

#include "app/shell/command_decoding.h"
#include "core/programs/browser.h"
#include "core/supervisor/supervisor.h"

namespace vellicor::shell {

using programs::open_in_browser;

namespace {

Answer add_profile(const CommandContext& context, const Args& args) {
  auto provider = VELLICOR_ARG(args.string("provider"));
  auto label = VELLICOR_ARG(args.string("label"));
  auto profile = context.state->supervisor->add_profile(provider, label);
  if (!profile) return Answer::failure(profile.error().message());
  return Answer::value(to_json(*profile));
}

Answer create_session(const CommandContext& context, const Args& args) {
  // Taken as raw JSON because the spec is a structure, which `decode_session_spec` checks and
  // converts.
  auto value = VELLICOR_ARG(args.any("spec"));
  auto spec = decode_session_spec(value);
  // A decoding error is reported as a fault in the `spec` argument, whereas an error from the
  // supervisor below is passed on as its plain message.
  if (!spec) return Answer::failure(args.error("spec", spec.error()));
  auto record = context.state->supervisor->create_session(std::move(*spec));
  if (!record) return Answer::failure(record.error().message());
  return Answer::value(to_json(*record));
}

Answer resolve(const CommandContext& context, const Args& args) {
  auto approval_id = VELLICOR_ARG(args.string("approvalId"));
  auto decision_value = VELLICOR_ARG(args.any("decision"));
  auto decision = decode_decision(decision_value);
  // Answers with the decoder's own text, such as "unknown decision", without naming the argument.
  // Returning here leaves the approval pending, so the page can send a valid decision afterwards.
  if (!decision) return Answer::failure(decision.error());
  auto approval = context.state->supervisor->approvals()->resolve(approval_id, std::move(*decision));
  if (!approval) return Answer::failure(approval.error().message());
  return Answer::value(to_json(*approval));
}

Answer open_url(const CommandContext&, const Args& args) {
  auto url = VELLICOR_ARG(args.string("url"));
  // No outcome is passed on: the page gets null whatever the address.
  open_in_browser(url);
  return Answer::null();
}

Answer send_input(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_ARG(args.string("id"));
  auto text = VELLICOR_ARG(args.string("text"));
  auto sent = context.state->supervisor->send_input(id, text);
  if (!sent) return Answer::failure(sent.error().message());
  return Answer::null();
}

}  // namespace

void add_session_commands(CommandTable& table) {
  table.add_sync("add_profile", add_profile);
  table.add_sync("create_session", create_session);
  table.add_sync("resolve", resolve);
  table.add_sync("send_input", send_input);
  table.add_sync("open_url", open_url);
}

}  // namespace vellicor::shell
