#pragma once
// A ByteStream over one accepted TCP connection, which it owns and closes.
//
// The whole request must arrive before one read deadline (set at construction), so a client that
// trickles bytes cannot hold a thread for longer than that. Each write may wait at most the write
// timeout for the client to take bytes.

#include <chrono>
#include <string>

#include "core/base/unique_fd.h"
#include "core/hooks/byte_stream.h"

namespace vellicor::hooks {

class SocketStream final : public ByteStream {
 public:
  // `already_read`: bytes taken from the connection before it was handed over, read first.
  SocketStream(UniqueFd fd, std::chrono::milliseconds read_timeout, std::chrono::milliseconds write_timeout,
               std::string already_read = {});
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  std::expected<std::size_t, StreamError> read_some(std::span<char> out) override;
  bool write_all(std::string_view bytes) override;

  // Ends the connection without resetting it: stops sending, then discards what the client still
  // sends (unread body bytes) until it closes, for at most `linger`, and closes. Closing a socket
  // with unread input would send a reset that can destroy the reply before the client reads it.
  void close_gracefully(std::chrono::milliseconds linger);

 private:
  UniqueFd fd_;
  std::string already_read_;
  std::chrono::steady_clock::time_point read_deadline_;
  std::chrono::milliseconds write_timeout_;
};

}  // namespace vellicor::hooks
