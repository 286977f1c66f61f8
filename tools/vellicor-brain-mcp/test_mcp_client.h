#pragma once
// Test-only: runs a program that speaks JSON-RPC lines over its standard streams (our server, or a
// real agent's app-server) and exchanges lines with it.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/os/child.h"
#include "core/os/environment.h"
#include "core/os/fd.h"

namespace vellicor::brain_mcp::testing {

class LineProcess {
 public:
  static std::expected<LineProcess, std::string> start(std::string program, std::vector<std::string> args,
                                                       os::Environment env = os::Environment::current(),
                                                       std::string cwd = {});

  // Writes the line and a line feed. False when the program no longer reads.
  bool send(std::string_view line);
  // The next line of standard output without its line feed; nullopt at the end or after `timeout`.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The next line that parses as a JSON object, skipping others.
  std::optional<Json> read_json(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Closes standard input: the program sees the end of its input.
  void close_input() { in_.reset(); }
  // Closes standard input and waits for the exit code.
  std::optional<int> finish(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Everything the program wrote to standard error so far (read without waiting).
  std::string error_output();
  pid_t pid() const { return child_.pid(); }

 private:
  LineProcess() = default;

  os::ChildProcess child_;
  os::UniqueFd in_;
  os::UniqueFd out_;
  os::UniqueFd err_;
  std::string pending_;
  std::string err_text_;
};

// A JSON-RPC request line: {"id":…,"jsonrpc":"2.0","method":…,"params":…}.
std::string request_line(int id, std::string_view method, const Json& params = Json::object());

}  // namespace vellicor::brain_mcp::testing
