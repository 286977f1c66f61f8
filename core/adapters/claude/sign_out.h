#pragma once
// Signing a Claude Code profile out: `claude auth logout` with the profile's environment.

#include <asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <filesystem>

#include "core/adapters/adapter.h"

namespace vellicor::claude {

// Fails with the start error, "deadline has elapsed" after `limit` (the child is killed), or
// "claude auth logout failed: <its standard error, trimmed>" for an exit code other than 0.
asio::awaitable<std::expected<void, adapters::AdapterError>> claude_sign_out(
    std::filesystem::path program, records::LoginProfile profile,
    std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace vellicor::claude
