/*
 * Builds the logout request with profile_run_request, awaits the child, and folds both ways it can
 * fail into one AdapterError.
 */
#include "core/adapters/claude/sign_out.h"

#include "core/adapters/claude/profile_run.h"
#include "core/base/text.h"
#include "core/os/run_async.h"

namespace vellicor::claude {

using adapters::AdapterError;
using records::LoginProfile;

asio::awaitable<std::expected<void, AdapterError>> claude_sign_out(std::filesystem::path program, LoginProfile profile,
                                                                   std::chrono::milliseconds limit) {
  auto request = profile_run_request(program, {"auth", "logout"}, profile);
  auto run = co_await os::run_captured_async(std::move(request), limit);
  // This comes before the exit code check because without a value in `run` there is no exit code
  // to read.
  if (!run) co_return std::unexpected(AdapterError{run.error().message()});
  if (run->exit_code != 0) {
    // The child's standard error is raw bytes, so it is decoded leniently before it joins the
    // message.
    co_return std::unexpected(AdapterError{"claude auth logout failed: " + std::string(trim(lossy_utf8(run->err)))});
  }
  co_return std::expected<void, AdapterError>{};
}

}  // namespace vellicor::claude
