#pragma once
// The value side of a `-c key=value` option, read the way Codex reads it: as a TOML value (basic
// and literal strings, arrays, integers, floats, booleans), or, when that fails, as the raw text.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace fake_codex {

// The TOML value, or nullopt when the text is not exactly one TOML value.
std::optional<nlohmann::json> parse_toml_value(std::string_view text);

// What Codex makes of an override value: the TOML value, else the text as a string.
nlohmann::json override_value(std::string_view text);

}  // namespace fake_codex
