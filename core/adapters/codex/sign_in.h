#pragma once
// A Codex profile's sign-in: its state, the browser sign-in and the sign-out. Each operation runs
// its own short-lived app-server inside the profile.

#include <asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <optional>

#include "core/adapters/adapter.h"
#include "core/adapters/codex/app_server.h"
#include "core/adapters/codex/timings.h"
#include "core/records/event.h"
#include "core/records/profile.h"

namespace vellicor::codex {

// The profile's sign-in state. Never fails: problems come back as `unsupported` (the app-server
// runs with another home folder) or `error`.
asio::awaitable<records::ProfileStatus> codex_check_status(std::filesystem::path program, records::LoginProfile profile,
                                                           CodexTimings timings);

// Asks for the browser sign-in page and opens it. A task left behind waits for the sign-in to
// complete (or the app-server to end, or `timings.sign_in_wait`), checks the account again and
// reports the new state as a Profile event on `events`.
asio::awaitable<std::expected<adapters::SignInStart, adapters::AdapterError>> codex_sign_in(
    std::filesystem::path program, records::LoginProfile profile, std::optional<records::EventSender> events,
    CodexTimings timings);

asio::awaitable<std::expected<void, adapters::AdapterError>> codex_sign_out(std::filesystem::path program,
                                                                            records::LoginProfile profile,
                                                                            CodexTimings timings);

}  // namespace vellicor::codex
