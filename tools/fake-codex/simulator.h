#pragma once
// The app-server side of fake-codex: reads requests from standard input and answers them on
// standard output, one JSON object per line, scripted by VELLICOR_FAKE_CODEX_* variables.

#include <string>

namespace fake_codex {

// Serves until standard input ends (returns 0) or a script says to exit (does not return).
int run_app_server();

// $CODEX_HOME, else ~/.codex.
std::string codex_home();

}  // namespace fake_codex
