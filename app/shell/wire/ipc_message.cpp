/*
 * Translates between the JSON texts exchanged with the page and the host's own types. A call's
 * text is checked member by member and refused whole at the first bad one, while replies and
 * delivery batches are built from values the host already holds. Raw bytes travel as base64 in
 * both directions, because JSON text cannot carry arbitrary bytes.
 */
#include "app/shell/wire/ipc_message.h"

#include "core/base/base64.h"

namespace vellicor::shell {

std::expected<IpcMessage, std::string> parse_ipc_message(std::string_view text) {
  // Not the strict reader: a key that the page's object names twice keeps its last value.
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return std::unexpected(std::string("malformed IPC message"));
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return std::unexpected(std::string("malformed IPC message"));
  IpcMessage out{cmd->get<std::string>(), 0, Json::object()};
  if (const auto load = message.find("load"); load != message.end()) {
    // Refuses negative numbers, fractions and text; a missing load stays 0.
    if (!load->is_number_unsigned()) return std::unexpected(std::string("malformed IPC message"));
    out.page_load = load->get<std::uint64_t>();
  }
  // When a message has both members, bytes wins and args is ignored.
  if (const auto bytes = message.find("bytes"); bytes != message.end()) {
    if (!bytes->is_string()) return std::unexpected(std::string("malformed IPC message"));
    auto decoded = base64_decode(bytes->get_ref<const std::string&>());
    if (!decoded) return std::unexpected(std::string("malformed IPC message"));
    out.payload = BytesPayload{std::move(*decoded)};
  } else if (const auto args = message.find("args"); args != message.end()) {
    out.payload = std::move(*args);
  }
  return out;
}

std::string encode_reply(const Answer& answer) {
  switch (answer.kind) {
    case Answer::Kind::json: {
      // One allocation: a brain view's text runs to megabytes.
      std::string reply;
      // The wrapper adds 7 characters, 6 in front and 1 behind, so 8 spare ones are enough.
      reply.reserve(answer.body.size() + 8);
      // The body goes in unescaped, so it must already be valid JSON.
      reply.append("{\"ok\":").append(answer.body).push_back('}');
      return reply;
    }
    case Answer::Kind::bytes: return "{\"bytes\":\"" + base64_encode(answer.body) + "\"}";
    case Answer::Kind::error: break;
  }
  return dump_compact(Json{{"err", answer.body}});
}

std::string encode_delivery_batch(const std::vector<Delivery>& batch) {
  Json items = Json::array();
  for (const Delivery& d : batch) {
    if (const auto* e = std::get_if<EventDelivery>(&d)) {
      // The payload is added as a string, not as parsed JSON, so it is escaped once more and the
      // page has to parse it separately.
      items.push_back(Json::array({"e", e->name, e->payload_json}));
    } else if (const auto* c = std::get_if<ChannelDelivery>(&d)) {
      items.push_back(Json::array({"c", c->page_load, c->channel, base64_encode(c->bytes)}));
    } else {
      const auto& o = std::get<ChannelOverflow>(d);
      items.push_back(Json::array({"o", o.page_load, o.channel}));
    }
  }
  return dump_compact(items);
}

}  // namespace vellicor::shell
