#pragma once
// The simulated sign-in: auth.json in the Codex home (knobs.h, `codex_home`).

#include <optional>

#include <nlohmann/json.hpp>

namespace fake_codex {

// The account auth.json records ({"type", "planType"}), nullopt when there is no file. An unreadable
// file counts as a "chatgpt" sign-in.
std::optional<nlohmann::json> read_account();

// Writes auth.json, making the home folder when needed.
void write_auth(const nlohmann::json& auth);

void remove_auth();

}  // namespace fake_codex
