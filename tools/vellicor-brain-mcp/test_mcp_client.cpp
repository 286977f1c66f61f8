/*
 * Runs a child process behind three pipes and trades lines of text with it. Bytes from its
 * standard output gather in `pending_` until a line feed completes a line, and `read_json` filters
 * those lines. Standard error is collected apart from them, when asked for. An object comes only
 * from `start`, and after `finish` or `close_input` nothing more can be sent.
 */
#include "tools/vellicor-brain-mcp/test_mcp_client.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "core/os/spawner.h"

namespace vellicor::brain_mcp::testing {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::expected<LineProcess, std::string> LineProcess::start(std::string program, std::vector<std::string> args,
                                                           os::Environment env, std::string cwd) {
  auto in = os::make_pipe();
  auto out = os::make_pipe();
  auto err = os::make_pipe();
  if (!in || !out || !err) return std::unexpected(std::string("pipes could not be made"));
  os::SpawnRequest request;
  request.program = std::move(program);
  request.args = std::move(args);
  request.env = std::move(env);
  request.cwd = std::move(cwd);
  request.stdin_fd = in->read.get();
  request.stdout_fd = out->write.get();
  request.stderr_fd = err->write.get();
  auto child = os::spawn(request);
  if (!child) return std::unexpected(child.error().message());
  LineProcess process;
  process.child_ = std::move(*child);
  // Only the parent's ends are kept; the child's ends close when the locals go out of scope. With
  // the write end of `out` still open here, the end of the program's output would never show.
  process.in_ = std::move(in->write);
  process.out_ = std::move(out->read);
  process.err_ = std::move(err->read);
  (void)os::set_nonblocking(process.err_.get());
  return process;
}

// The line must not hold a line feed itself, or the program would see two messages.
bool LineProcess::send(std::string_view line) {
  std::string bytes(line);
  bytes.push_back('\n');
  return write_all(in_.get(), bytes).has_value();
}

std::optional<std::string> LineProcess::read_line(std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  for (;;) {
    // Looked at before the clock, so a line already buffered is returned even with no time left.
    // If one read brings "a\nb\n", this call gives "a" and the next gives "b".
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd fd{out_.get(), POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[65536];
    const ssize_t n = ::read(out_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // At the end of the output, an unterminated rest stays in `pending_` and is not returned.
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<Json> LineProcess::read_json(std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  for (;;) {
    // Skipped lines use up the same timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    auto line = read_line(left);
    if (!line) return std::nullopt;
    auto parsed = parse_strict(*line);
    if (parsed && parsed->is_object()) return std::move(*parsed);
  }
}

std::optional<int> LineProcess::finish(std::chrono::milliseconds timeout) {
  in_.reset();
  auto code = child_.wait_for(timeout);
  // A program that outlives the timeout is killed, and the caller gets nullopt.
  if (!code) child_.kill_and_reap(std::chrono::seconds(5));
  return code;
}

std::string LineProcess::error_output() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(err_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // The descriptor is non-blocking, so an empty pipe ends the loop just as a closed one does.
    if (n <= 0) break;
    err_text_.append(buffer, static_cast<std::size_t>(n));
  }
  return err_text_;
}

std::string request_line(int id, std::string_view method, const Json& params) {
  return dump_compact(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
}

}  // namespace vellicor::brain_mcp::testing
