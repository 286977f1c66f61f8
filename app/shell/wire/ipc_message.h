#pragma once
// The wire forms between the injected page script and the host.
//
// Page to host (one text per call; <load> is the page load's own random number, chosen by the
// injected script when the document starts, so that channel messages reach only that load):
//   {"cmd": "<name>", "load": <load>, "args": <JSON value>}
//   {"cmd": "<name>", "load": <load>, "bytes": "<base64>"}
// Host to page, the reply of a call (a text the script parses):
//   {"ok": <JSON>}   {"err": "<text>"}   {"bytes": "<base64>"}
// Host to page, events and channel messages in one ordered batch, as script source:
//   return __VELLICOR_DELIVER__([["e", "<event>", "<payload JSON text>"], ["c", <load>, <channel>, "<base64>"],
//                                ["o", <load>, <channel>], ...]);
// run as the body of an async function: the page settles it once it is ready for the next batch.
// "o" tells a channel that bytes meant for it were dropped because its reader fell too far behind.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/shell/wire/ipc_types.h"

namespace vellicor::shell {

struct IpcMessage {
  std::string name;
  std::uint64_t page_load = 0;
  Payload payload;
};

std::expected<IpcMessage, std::string> parse_ipc_message(std::string_view text);

std::string encode_reply(const Answer& answer);

struct EventDelivery {
  std::string name;
  std::string payload_json;
};
struct ChannelDelivery {
  std::uint64_t page_load = 0;
  std::uint32_t channel = 0;
  std::string bytes;
};
struct ChannelOverflow {
  std::uint64_t page_load = 0;
  std::uint32_t channel = 0;
};
using Delivery = std::variant<EventDelivery, ChannelDelivery, ChannelOverflow>;

// `batch` as the JSON text the page's deliver function reads, in order: ["e", name, payload JSON text],
// ["c", page load, channel, base64 bytes], ["o", page load, channel].
std::string encode_delivery_batch(const std::vector<Delivery>& batch);

}  // namespace vellicor::shell
