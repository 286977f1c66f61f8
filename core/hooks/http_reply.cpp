/*
 * Builds an HTTP/1.1 reply as one string, so that a send is a single `write_all` of status line,
 * headers and body. Both senders go through `format_reply`, the one place that writes the headers.
 */
#include "core/hooks/http_reply.h"

namespace vellicor::hooks {

namespace {

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    // Other codes still give a well-formed status line, e.g. 500 becomes `HTTP/1.1 500 Unknown`.
    default: return "Unknown";
  }
}

}  // namespace

std::string format_reply(int status, std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " ";
  out += reason_phrase(status);
  out += "\r\nContent-Type: application/json\r\nContent-Length: ";
  // Counted in bytes, so it must be taken from the very text appended below.
  out += std::to_string(body.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

void reply_json(ByteStream& stream, int status, const Json& value) {
  (void)stream.write_all(format_reply(status, dump_compact(value)));
}

std::string format_error_reply(int status, std::string_view text) {
  return format_reply(status, dump_compact(Json{{"error", text}}));
}

void reply_error(ByteStream& stream, int status, std::string_view text) {
  (void)stream.write_all(format_error_reply(status, text));
}

}  // namespace vellicor::hooks
