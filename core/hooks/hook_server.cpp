#include "core/hooks/hook_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <system_error>
#include <vector>

#include "core/hooks/handle_request.h"
#include "core/hooks/http_request.h"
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

using Clock = std::chrono::steady_clock;

void serve_connection(UniqueFd fd, std::string head, std::chrono::milliseconds read_timeout, const HookContext& context,
                      const HookServerOptions& options) {
  SocketStream stream(std::move(fd), read_timeout, options.write_timeout, std::move(head));
  try {
    handle_hook_request(stream, context);
  } catch (...) {
    // Out of memory while serving one request: drop that connection, keep the program.
  }
  stream.close_gracefully(options.linger);
}

// A connection whose request head has not all arrived yet. It holds no thread.
struct PendingHead {
  UniqueFd fd;
  std::string received;
  Clock::time_point deadline;  // the whole request must arrive by then
};

enum class HeadProgress { waiting, whole, dropped };

// Takes what the connection has sent so far.
HeadProgress read_pending(PendingHead& pending) {
  std::array<char, 16 * 1024> chunk;
  for (;;) {
    const ssize_t n = ::recv(pending.fd.get(), chunk.data(), chunk.size(), 0);
    if (n > 0) {
      pending.received.append(chunk.data(), static_cast<std::size_t>(n));
      if (holds_whole_head(pending.received)) return HeadProgress::whole;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return HeadProgress::waiting;
    return HeadProgress::dropped;  // closed before its head was whole, or failed: nothing to answer
  }
}

// Hands a connection whose head is whole to a thread of its own, which reads the rest and answers.
void start_request_thread(PendingHead pending, const HookContext& context, const HookServerOptions& options) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(pending.deadline - Clock::now());
  try {
    std::thread([pending = std::make_shared<PendingHead>(std::move(pending)), left, context, options] {
      serve_connection(std::move(pending->fd), std::move(pending->received),
                       std::max(left, std::chrono::milliseconds::zero()), context, options);
    }).detach();
  } catch (const std::system_error&) {
    // No thread for it: the client sees the connection closed.
  }
}

// The accept thread's body. It reads the heads of new connections itself, on one wait, and starts a
// thread for a connection only once its head is whole: a client that connects and then sends slowly
// or nothing holds a descriptor here, but no thread. At most `max_pending_heads` such connections are
// kept; a new one beyond that closes the one that has waited longest. Ends when `stop` is set or the
// listening socket fails for good.
void hook_accept_loop(int listener, const os::StopSignal& stop, const HookContext& context, HookServerOptions options) {
  os::name_this_thread("vellicor-hooks");
  std::deque<PendingHead> pending;  // oldest first
  std::vector<int> fds;
  std::vector<bool> ready;
  for (;;) {
    fds.assign(1, listener);
    os::Deadline deadline;
    for (const PendingHead& p : pending) {
      fds.push_back(p.fd.get());
      if (!deadline || p.deadline < *deadline) deadline = p.deadline;
    }
    const os::Ready woke = os::wait_any_readable(fds, ready, &stop, deadline);
    if (woke == os::Ready::stopped || woke == os::Ready::failed) return;
    if (woke == os::Ready::yes) {
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!ready[i]) continue;
        PendingHead& p = pending[i - 1];
        const HeadProgress progress = read_pending(p);
        if (progress == HeadProgress::whole) start_request_thread(std::move(p), context, options);
        if (progress != HeadProgress::waiting) p.fd.reset();
      }
    }
    // Forget those handed on or dropped; close those whose time is up, without an answer.
    const auto now = Clock::now();
    std::erase_if(pending, [&](const PendingHead& p) { return !p.fd || p.deadline <= now; });

    if (woke != os::Ready::yes || !ready[0]) continue;
    UniqueFd fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd) {
      const int error = errno;
      if (!accept_error_passes(error)) return;
      if (is_shortage(error)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    PendingHead fresh{std::move(fd), {}, now + options.read_timeout};
    // A client that sends its request with the connection is served at once.
    const HeadProgress progress = read_pending(fresh);
    if (progress == HeadProgress::whole) start_request_thread(std::move(fresh), context, options);
    if (progress != HeadProgress::waiting) continue;
    if (pending.size() >= options.max_pending_heads) pending.pop_front();
    pending.push_back(std::move(fresh));
  }
}

}  // namespace

std::expected<std::unique_ptr<HookServer>, std::string> HookServer::start(std::shared_ptr<ApprovalRegistry> approvals,
                                                                          std::optional<EventSender> events,
                                                                          HookServerOptions options) {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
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
