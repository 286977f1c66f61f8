#pragma once
// Replies of the hook server. Every reply is JSON: compact text, object keys sorted, exactly one
// "Content-Type: application/json", and the connection closed after it.

#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/hooks/byte_stream.h"

namespace vellicor::hooks {

// The whole reply: status line, headers and body.
std::string format_reply(int status, std::string_view body);

// Sends `value` as compact JSON with `status`; a failure to send is ignored (the client may have gone).
void reply_json(ByteStream& stream, int status, const Json& value);

// The whole reply carrying {"error": text}.
std::string format_error_reply(int status, std::string_view text);

// {"error": text}
void reply_error(ByteStream& stream, int status, std::string_view text);

// The interim reply to "Expect: 100-continue".
inline constexpr std::string_view kContinueReply = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace vellicor::hooks
