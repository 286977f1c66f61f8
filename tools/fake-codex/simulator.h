#pragma once
// The app-server side of fake-codex: reads requests from standard input and answers them on
// standard output, one JSON object per line, scripted by the knobs (knobs.h): the answers
// (answers.h) and the turns (turn_player.h).

#include <string>

namespace fake_codex {

// Serves until standard input ends (returns 0) or a script says to exit (does not return).
int run_app_server();

}  // namespace fake_codex
