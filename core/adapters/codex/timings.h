#pragma once
// How long the Codex operations wait. The program uses the defaults; tests shorten them.

#include <chrono>

namespace vellicor::codex {

struct CodexTimings {
  std::chrono::milliseconds request_timeout = std::chrono::seconds(60);  // any app-server request
  std::chrono::milliseconds interrupt_wait = std::chrono::seconds(2);    // "turn/interrupt" when stopping
  std::chrono::milliseconds sign_in_wait = std::chrono::seconds(600);    // a browser sign-in
};

}  // namespace vellicor::codex
