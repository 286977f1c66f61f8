#pragma once
// Runs a task to its end from a test body (part of the test kit, see kit.h).

#include <chrono>
#include <stdexcept>
#include <utility>

#include "core/async/runtime.h"

namespace vellicor::testing {

// The task's result (std::optional: empty when it threw or was cancelled). Throws when the task has
// not finished within `limit`, so a hung task fails its test instead of the whole run.
template <typename T>
auto block_on(async::Runtime& rt, asio::awaitable<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto handle = async::spawn(rt, std::move(task));
  if (!handle.wait_for(limit)) throw std::runtime_error("task did not finish in time");
  return handle.join_blocking();
}

}  // namespace vellicor::testing
