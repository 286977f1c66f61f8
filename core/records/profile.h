#pragma once
// Sign-in profiles (`LoginProfile`) and their sign-in state (`ProfileStatus`).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/base/json.h"

namespace vellicor::records {

// A provider sign-in profile; its configuration lives in a folder of its own.
struct LoginProfile {
  std::string id;             // "<provider>-" and 8 lower-case hex digits
  std::string provider;       // the adapter name
  std::string label;          // the user's name for it, trimmed, possibly empty
  std::filesystem::path dir;  // <data folder>/profiles/<id>

  bool operator==(const LoginProfile&) const = default;
};

// Reads a profile from a JSON object: "id", "provider", "label", "dir" are required strings; other
// keys are ignored.
std::expected<LoginProfile, std::string> login_profile_from_json(const Json& value);

// Field by field: "id", "provider", "label", "dir" (profiles.json).
OrderedJson to_ordered_json(const LoginProfile& profile);

// The same four members as a generic value (keys sorted).
Json to_json(const LoginProfile& profile);

enum class ProfileState : std::uint8_t { unknown, checking, signed_out, signed_in, unsupported, error };

// The sign-in state of a profile.
struct ProfileStatus {
  struct Unknown {
    bool operator==(const Unknown&) const = default;
  };
  struct Checking {
    bool operator==(const Checking&) const = default;
  };
  struct SignedOut {
    bool operator==(const SignedOut&) const = default;
  };
  struct SignedIn {
    std::string method;                  // how the profile is signed in
    std::optional<std::string> account;  // the account or plan
    bool operator==(const SignedIn&) const = default;
  };
  struct Unsupported {
    std::string reason;
    bool operator==(const Unsupported&) const = default;
  };
  struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
  };
  using Value = std::variant<Unknown, Checking, SignedOut, SignedIn, Unsupported, Error>;

  Value value;

  static ProfileStatus unknown() { return {Unknown{}}; }
  static ProfileStatus checking() { return {Checking{}}; }
  static ProfileStatus signed_out() { return {SignedOut{}}; }
  static ProfileStatus signed_in(std::string method, std::optional<std::string> account) {
    return {SignedIn{std::move(method), std::move(account)}};
  }
  static ProfileStatus unsupported(std::string reason) { return {Unsupported{std::move(reason)}}; }
  static ProfileStatus error(std::string message) { return {Error{std::move(message)}}; }

  ProfileState state() const { return static_cast<ProfileState>(value.index()); }

  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  bool operator==(const ProfileStatus&) const = default;
};

// "unknown", "checking", "signed_out", "signed_in", "unsupported", "error".
std::string_view name_of(ProfileState state);

// Generic value, keys sorted: "state" plus the variant's fields ("account" null when absent), e.g.
// {"account":null,"method":"oauth","state":"signed_in"}.
Json to_json(const ProfileStatus& status);

// The same members with "state" first and the fields in declared order.
OrderedJson to_ordered_json(const ProfileStatus& status);

// The developer's view of a state, used as a session's status detail: `Unknown`,
// `SignedIn { method: "oauth", account: None }`, `Error { message: "a\"b\nc" }`. Text values are
// quoted with `\\`, `\"`, `\t`, `\r`, `\n`, `\0` escaped, and other non-printable or combining
// characters written as `\u{301}`.
std::string debug_text(const ProfileStatus& status);

}  // namespace vellicor::records
