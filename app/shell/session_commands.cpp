#include "app/shell/session_commands.h"

#include "app/shell/command_decoding.h"
#include "core/programs/browser.h"
#include "core/supervisor/supervisor.h"

namespace vellicor::shell {

namespace {

Answer add_profile(const CommandContext& c, const Args& a) {
  auto provider = a.string("provider");
  if (!provider) return Answer::failure(provider.error());
  auto label = a.string("label");
  if (!label) return Answer::failure(label.error());
  auto profile = c.state->supervisor->add_profile(*provider, *label);
  if (!profile) return Answer::failure(profile.error().message());
  return Answer::value(to_json(*profile));
}

Answer create_session(const CommandContext& c, const Args& a) {
  auto value = a.any("spec");
  if (!value) return Answer::failure(value.error());
  auto spec = decode_session_spec(*value);
  if (!spec) return Answer::failure(a.error("spec", spec.error()));
  auto record = c.state->supervisor->create_session(std::move(*spec));
  if (!record) return Answer::failure(record.error().message());
  return Answer::value(to_json(*record));
}

Answer resolve(const CommandContext& c, const Args& a) {
  auto approval_id = a.string("approvalId");
  if (!approval_id) return Answer::failure(approval_id.error());
  auto decision_value = a.any("decision");
  if (!decision_value) return Answer::failure(decision_value.error());
  auto decision = decode_decision(*decision_value);
  if (!decision) return Answer::failure(decision.error());
  auto approval = c.state->supervisor->approvals()->resolve(*approval_id, std::move(*decision));
  if (!approval) return Answer::failure(approval.error().message());
  return Answer::value(to_json(*approval));
}

Answer open_url(const CommandContext&, const Args& a) {
  auto url = a.string("url");
  if (!url) return Answer::failure(url.error());
  open_in_browser(*url);
  return Answer::null();
}

Answer send_input(const CommandContext& c, const Args& a) {
  auto id = a.string("id");
  if (!id) return Answer::failure(id.error());
  auto text = a.string("text");
  if (!text) return Answer::failure(text.error());
  auto sent = c.state->supervisor->send_input(*id, *text);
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
