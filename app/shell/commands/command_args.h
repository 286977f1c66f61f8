#pragma once
// Reading a command's arguments from the page's payload. Each reader looks its key up exactly
// (case-sensitive) and answers the value or the full argument error text:
//   invalid args `<key>` for command `<command>`: <reason>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/shell/wire/ipc_types.h"
#include "app/shell/wire/output_channel.h"
#include "core/base/json.h"
#include "core/base/try.h"

// Reads one argument in a command body; a missing or wrong one makes the command answer with the
// reader's error text:
//   const std::string id = VELLICOR_ARG(args.string("id"));
// `VELLICOR_CO_ARG` is the same in a command that runs as a task (`co_return`).
#define VELLICOR_ARG(...) VELLICOR_TRY_WITH(return, ::vellicor::shell::Answer::failure, __VA_ARGS__)
#define VELLICOR_CO_ARG(...) VELLICOR_TRY_WITH(co_return, ::vellicor::shell::Answer::failure, __VA_ARGS__)

namespace vellicor::shell {

template <typename T>
using ArgResult = std::expected<T, std::string>;

class Args {
 public:
  Args(std::string_view command, const Payload& payload, std::uint64_t page_load = 0,
       std::shared_ptr<ChannelTransport> channels = nullptr)
      : command_(command), payload_(payload), page_load_(page_load), channels_(std::move(channels)) {}

  ArgResult<std::string> string(std::string_view key) const;
  // Absent when the key is missing or the value is null.
  ArgResult<std::optional<std::string>> optional_string(std::string_view key) const;
  ArgResult<bool> boolean(std::string_view key) const;
  ArgResult<std::uint16_t> u16(std::string_view key) const;
  ArgResult<std::uint64_t> u64(std::string_view key) const;
  ArgResult<std::uint64_t> usize(std::string_view key) const;
  // Any JSON value, null included.
  ArgResult<Json> any(std::string_view key) const;
  // An output channel named "__CHANNEL__:<n>"; bound to the page load of the call.
  ArgResult<OutputChannel> channel(std::string_view key) const;

  std::string_view command() const { return command_; }

  // "invalid args `<key>` for command `<command>`: <reason>", for readers of structured values.
  std::string error(std::string_view key, std::string_view reason) const;

 private:
  // The value under `key`, nullptr when the payload is JSON but the key is absent, or the
  // bytes-payload error.
  ArgResult<const Json*> find(std::string_view key) const;
  std::string missing(std::string_view key) const;
  ArgResult<std::uint64_t> unsigned_integer(std::string_view key, std::uint64_t max, std::string_view type) const;

  std::string command_;
  const Payload& payload_;
  std::uint64_t page_load_;
  std::shared_ptr<ChannelTransport> channels_;
};

// A command's result as its answer: the value's JSON form (null for none), or the error's text.
template <typename T, typename E>
Answer answer_of(const std::expected<T, E>& result) {
  if (!result) return Answer::failure(result.error().message());
  if constexpr (std::is_void_v<T>) {
    return Answer::null();
  } else {
    return Answer::value(to_json(*result));
  }
}

// How the JSON reader names a value in its reasons: "null", "boolean `true`", "integer `-1`",
// "floating point `2.5`", "string \"text\"", "sequence", "map".
std::string describe_json_value(const Json& value);
// "invalid type: <what describe_json_value says>, expected <expected>".
std::string invalid_type(const Json& value, std::string_view expected);

}  // namespace vellicor::shell
