#include "core/hooks/hook_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

#include "core/hooks/handle_request.h"
#include "core/hooks/socket_stream.h"
#include "core/os/thread_setup.h"
#include "core/os/wait_ready.h"

namespace vellicor::hooks {

using approvals::ApprovalRegistry;
using records::EventSender;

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
    case ENOMEM: return true;
    default: return false;
  }
}

bool is_shortage(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

void serve_connection(UniqueFd fd, const HookContext& context, const HookServerOptions& options) {
  SocketStream stream(std::move(fd), options.read_timeout, options.write_timeout);
  try {
    handle_hook_request(stream, context);
  } catch (...) {
    // Out of memory while serving one request: drop that connection, keep the program.
  }
  stream.close_gracefully(options.linger);
}

// The accept thread's body: one new thread per connection, never joined. Ends when `stop` is set or
// the listening socket fails for good.
void hook_accept_loop(int listener, const os::StopSignal& stop, const HookContext& context, HookServerOptions options) {
  os::name_this_thread("vellicor-hooks");
  for (;;) {
    if (os::wait_ready(listener, os::Want::readable, &stop) != os::Ready::yes) return;
    UniqueFd fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd) {
      const int error = errno;
      if (!accept_error_passes(error)) return;
      if (is_shortage(error)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    try {
      std::thread([fd = std::make_shared<UniqueFd>(std::move(fd)), context, options] {
        serve_connection(std::move(*fd), context, options);
      }).detach();
    } catch (const std::system_error&) {
      // No thread for it: the client sees the connection closed.
    }
  }
}

}  // namespace

std::expected<std::unique_ptr<HookServer>, std::string> HookServer::start(std::shared_ptr<ApprovalRegistry> approvals,
                                                                          std::optional<EventSender> events,
                                                                          HookServerOptions options) {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return std::unexpected(system_text(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.get(), SOMAXCONN) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return std::unexpected(system_text(errno));
  }
  auto stop = std::make_unique<os::StopSignal>();
  if (stop->fd() < 0) return std::unexpected(system_text(errno));

  auto registrations = std::make_shared<HookRegistrations>();
  std::unique_ptr<HookServer> server(
      new HookServer(std::move(listener), std::move(stop), ntohs(addr.sin_port), registrations));
  HookContext context{registrations, std::move(approvals), std::move(events), options.wait};
  try {
    server->accept_thread_ =
        std::thread(hook_accept_loop, server->listener_.get(), std::cref(*server->stop_), std::move(context), options);
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));  // the destructor closes both descriptors
  }
  return server;
}

HookServer::HookServer(UniqueFd listener, std::unique_ptr<os::StopSignal> stop, std::uint16_t port,
                       std::shared_ptr<HookRegistrations> registrations)
    : listener_(std::move(listener)), stop_(std::move(stop)), port_(port), registrations_(std::move(registrations)) {}

HookServer::~HookServer() {
  stop_->stop();
  if (accept_thread_.joinable()) accept_thread_.join();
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
