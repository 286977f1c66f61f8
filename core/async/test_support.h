#pragma once
// Runs a task to completion from a test body.

#include <chrono>
#include <optional>

#include "core/async/runtime.h"

namespace vellicor::async::testing {

template <typename T>
auto block_on(Runtime& rt, asio::awaitable<T> task) {
  auto handle = spawn(rt, std::move(task));
  if (!handle.wait_for(std::chrono::seconds(60))) throw std::runtime_error("task did not finish within 60 s");
  return handle.join_blocking();
}

}  // namespace vellicor::async::testing
