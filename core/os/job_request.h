#pragma once
// The job request: what the spawner asks a waiting guardian to start (job_protocol.h), written by
// the spawner and read by the guardian, and the stage at which a start failed, which the spawner,
// the child it forks and the guardian all report in the same terms.
//
// The request's text holds NUL-terminated strings: "pty" or "pipes", the program's path, the working
// folder ("" to stay), the number of arguments, the arguments (argv[0] first), then every environment
// entry. It travels as a memfd attached to the `request` message. Plain strings and the C library
// only, so the guardian needs nothing more of ours.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellicor::os {

// Where starting a child failed.
enum class SpawnStage : std::int32_t {
  setup,           // pipes, /dev/null, fork, session or terminal set-up
  program,         // the program was not found on PATH (or none there may be run)
  working_folder,  // changing into the working folder failed
  exec,            // execve failed
};

namespace job {

struct Request {
  bool pty = false;  // one pty slave is attached (else the three standard descriptors)
  std::string path;
  std::string cwd;
  std::vector<std::string> args;  // argv, argv[0] first
  std::vector<std::string> env;   // "NAME=value"
};

std::string encode_request(const Request& request);

// Nullopt for a text that is not a request.
std::optional<Request> decode_request(std::string_view text);

}  // namespace job
}  // namespace vellicor::os
