#include "core/hooks/hook_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <system_error>
#include <vector>

#include "core/hooks/handle_request.h"
#include "core/hooks/http_reply.h"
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

// Bytes already taken from a connection, read as a stream: the accept thread reads whole heads
// from them.
class ReceivedBytes final : public ByteStream {
 public:
  explicit ReceivedBytes(std::string_view bytes) : rest_(bytes) {}

  std::expected<std::size_t, StreamError> read_some(std::span<char> out) override {
    const std::size_t n = std::min(out.size(), rest_.size());
    std::memcpy(out.data(), rest_.data(), n);
    rest_.remove_prefix(n);
    return n;
  }
  bool write_all(std::string_view) override { return false; }

 private:
  std::string_view rest_;
};

// Answers a refusal on the accept thread and closes the connection at once. The reply is far smaller
// than a fresh connection's send buffer, so nothing waits for the client. What the client has sent
// so far is read before closing, so the close does not reset the connection under the reply; later
// input is not waited for.
void refuse_at_once(UniqueFd fd, const Refusal& refusal) {
  const std::string reply = format_error_reply(refusal.status, refusal.text);
  (void)::send(fd.get(), reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd.get(), SHUT_WR);
  std::array<char, 16 * 1024> sink;
  for (int i = 0; i < 4; ++i) {
    if (::recv(fd.get(), sink.data(), sink.size(), MSG_DONTWAIT) <= 0) break;
  }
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

// Holds one of the live request threads' places until the thread ends.
class ThreadPlace {
 public:
  explicit ThreadPlace(std::shared_ptr<std::atomic<std::size_t>> live) : live_(std::move(live)) { ++*live_; }
  ~ThreadPlace() { --*live_; }
  ThreadPlace(const ThreadPlace&) = delete;
  ThreadPlace& operator=(const ThreadPlace&) = delete;

 private:
  std::shared_ptr<std::atomic<std::size_t>> live_;
};

// What a request thread takes over from the accept thread.
struct AdmittedConnection {
  UniqueFd fd;
  RequestHead head;
  std::string rest;  // bytes that came after the head
  Admitted admitted;
  std::chrono::milliseconds read_time_left;
  std::unique_ptr<ThreadPlace> place;
};

void serve_connection(AdmittedConnection& connection, const HookContext& context, const HookServerOptions& options) {
  SocketStream stream(std::move(connection.fd), connection.read_time_left, options.write_timeout,
                      std::move(connection.rest));
  RequestReader reader(stream);
  try {
    serve_admitted(reader, stream, connection.head, connection.admitted, context);
  } catch (...) {
    // Out of memory while serving one request: drop that connection, keep the program.
  }
  stream.close_gracefully(options.linger);
}

// A connection whose head is whole. Its head is checked here, on the accept thread (the request
// line, a map lookup, the header lines up to the token and a comparison; the rest of the head only
// once those passed): a refusal is answered at once and the connection closed, so callers without
// the token never get a thread or keep a descriptor, and cost the same however long their head. An
// admitted request gets a thread of its own, which reads the body and answers; at most
// `max_request_threads` of them live at once, and a request beyond that is refused as busy.
void take_whole_head(PendingHead pending, const HookContext& context, const HookServerOptions& options,
                     const std::shared_ptr<std::atomic<std::size_t>>& live) {
  ReceivedBytes received(pending.received);
  RequestReader reader(received);
  auto head = admit_head(reader, *context.registrations);
  if (!head) {
    if (const auto& refusal = head.error()) refuse_at_once(std::move(pending.fd), *refusal);
    return;
  }
  if (live->load() >= options.max_request_threads) return refuse_at_once(std::move(pending.fd), {503, "busy"});

  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(pending.deadline - Clock::now());
  AdmittedConnection connection{std::move(pending.fd),
                                std::move(head->head),
                                reader.take_buffered(),
                                std::move(head->admitted),
                                std::max(left, std::chrono::milliseconds::zero()),
                                std::make_unique<ThreadPlace>(live)};
  try {
    std::thread([connection = std::move(connection), context, options]() mutable {
      serve_connection(connection, context, options);
    }).detach();
  } catch (const std::system_error&) {
    // No thread for it: the client sees the connection closed.
  }
}

// The accept thread's body. It reads the heads of new connections itself, on one wait, and looks at
// a connection only once its head is whole (`take_whole_head`): a client that connects and then
// sends slowly or nothing holds a descriptor here, but no thread. At most `max_pending_heads` such
// connections are kept; a new one beyond that closes the one that has waited longest. Ends when
// `stop` is set or the listening socket fails for good.
void hook_accept_loop(int listener, const os::StopSignal& stop, const HookContext& context, HookServerOptions options) {
  os::name_this_thread("vellicor-hooks");
  const auto live = std::make_shared<std::atomic<std::size_t>>(0);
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
        if (progress == HeadProgress::whole) take_whole_head(std::move(p), context, options, live);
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
    if (progress == HeadProgress::whole) take_whole_head(std::move(fresh), context, options, live);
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
