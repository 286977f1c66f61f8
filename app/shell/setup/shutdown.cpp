/*
 * Waits for the supervisor to shut down before letting go of this handle; a null handle skips the
 * wait.
 */
#include "app/shell/setup/shutdown.h"

#include "core/supervisor/supervisor.h"

namespace vellicor::shell {

using supervisor::Supervisor;

asio::awaitable<void> shutdown_app(std::shared_ptr<Supervisor> supervisor) {
  if (supervisor) co_await supervisor->shutdown();
  supervisor.reset();
}

}  // namespace vellicor::shell
