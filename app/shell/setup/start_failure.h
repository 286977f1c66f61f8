#pragma once
// A start that cannot go on: why, and what the user can do about it. Standard error gets the
// reason; the desktop host also shows the reason and the step in a message window, since a program
// started from the desktop's launcher has no terminal for standard error.

#include <filesystem>
#include <string>

namespace vellicor::shell {

struct StartFailure {
  // What failed, the text standard error carries.
  std::string reason;
  // The step that lets the next start go on, where there is a clear one; else empty.
  std::string advice;
};

// The data folder `dir` is claimed by another running program: Brenmoor is already running on it.
std::string already_running_advice(const std::filesystem::path& dir);

// The running system could not be built over the data folder `data_dir` for `reason`. When the
// reason is the brain's refusal of its file (another program's file, a link to a missing file),
// the advice names every file to move away to start with a new brain: brain.sqlite and whichever
// of its -wal, -shm and -journal are there now.
StartFailure supervisor_failure(std::string reason, const std::filesystem::path& data_dir);

// The message window's texts, all valid UTF-8 and meant as plain text (no markup).
struct StartMessage {
  std::string title;     // the product name, as the main window has it
  std::string headline;  // "Brenmoor could not start"
  std::string details;   // the reason, then the advice after an empty line
};

StartMessage start_message(const StartFailure& failure);

}  // namespace vellicor::shell
