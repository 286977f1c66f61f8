#include "core/hooks/hook_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/hooks/handle_request.h"
#include "core/hooks/socket_stream.h"

namespace vellicor::hooks {

namespace {

std::string system_text(int error) { return std::system_category().message(error); }

// Errors of accept() that concern one connection or a passing shortage, after which accepting
// goes on.
bool accept_error_passes(int error) {
  switch (error) {
    case EINTR:
    case EAGAIN:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case EPERM:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

bool is_shortage(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

void serve_connection(int fd, const HookContext& context, const HookServerOptions& options) {
  SocketStream stream(fd, options.read_timeout, options.write_timeout);
  try {
    handle_hook_request(stream, context);
  } catch (...) {
    // Out of memory while serving one request: drop that connection, keep the program.
  }
  stream.close_gracefully(options.linger);
}

// The accept thread's body: one new thread per connection, never joined. Ends when `stop_event`
// fires or the listening socket fails for good.
void hook_accept_loop(int listener, int stop_event, const HookContext& context, HookServerOptions options) {
  for (;;) {
    std::array<pollfd, 2> fds{{{listener, POLLIN, 0}, {stop_event, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      const int error = errno;
      if (!accept_error_passes(error)) return;
      if (is_shortage(error)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    try {
      std::thread([fd, context, options] { serve_connection(fd, context, options); }).detach();
    } catch (const std::system_error&) {
      ::close(fd);  // no thread for it: the client sees the connection closed
    }
  }
}

}  // namespace

std::expected<std::unique_ptr<HookServer>, std::string> HookServer::start(std::shared_ptr<ApprovalRegistry> approvals,
                                                                          std::optional<EventSender> events,
                                                                          HookServerOptions options) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return std::unexpected(system_text(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, SOMAXCONN) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int error = errno;
    ::close(listener);
    return std::unexpected(system_text(error));
  }
  const int stop_event = ::eventfd(0, EFD_CLOEXEC);
  if (stop_event < 0) {
    const int error = errno;
    ::close(listener);
    return std::unexpected(system_text(error));
  }

  auto registrations = std::make_shared<HookRegistrations>();
  std::unique_ptr<HookServer> server(new HookServer(listener, stop_event, ntohs(addr.sin_port), registrations));
  HookContext context{registrations, std::move(approvals), std::move(events), options.wait};
  try {
    server->accept_thread_ = std::thread(hook_accept_loop, listener, stop_event, std::move(context), options);
    pthread_setname_np(server->accept_thread_.native_handle(), "vellicor-hooks");
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));  // the destructor closes both descriptors
  }
  return server;
}

HookServer::HookServer(int listener, int stop_event, std::uint16_t port,
                       std::shared_ptr<HookRegistrations> registrations)
    : listener_(listener), stop_event_(stop_event), port_(port), registrations_(std::move(registrations)) {}

HookServer::~HookServer() {
  const std::uint64_t one = 1;
  (void)!::write(stop_event_, &one, sizeof one);
  if (accept_thread_.joinable()) accept_thread_.join();
  ::close(stop_event_);
  ::close(listener_);
}

void HookServer::register_session(std::string session_id, HookSession session) {
  registrations_->put(std::move(session_id), std::move(session));
}

void HookServer::unregister_session(std::string_view session_id) { registrations_->remove(session_id); }

void HookServer::unregister_session(std::string_view session_id, std::string_view token) {
  registrations_->remove_if_token(session_id, token);
}

std::string HookServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string HookServer::notice_url(std::string_view session_id) const {
  return base_url() + "/agent/notice/" + std::string(session_id);
}

}  // namespace vellicor::hooks
