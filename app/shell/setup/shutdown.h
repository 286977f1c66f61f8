#pragma once
// The end of the running system when the window is gone: every terminal is closed first (their
// processes end at once), then the running headless sessions are stopped one after another, each
// marked stopped at once and then given up to about 5 s to end.

#include <asio/awaitable.hpp>

#include <memory>

namespace vellicor::supervisor {
class Supervisor;
}

namespace vellicor::shell {

// Awaits the supervisor's shutdown, then drops the handle. Never fails.
asio::awaitable<void> shutdown_app(std::shared_ptr<supervisor::Supervisor> supervisor);

}  // namespace vellicor::shell
