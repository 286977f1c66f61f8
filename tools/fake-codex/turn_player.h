#pragma once
// Playing a turn script (see `fake-codex --help`): one command per line; empty lines and lines
// beginning with # are skipped; $THREAD, $TURN, $CWD and $TEXT are replaced, the last two escaped
// for use inside a JSON string.

#include <chrono>
#include <string>

#include "tools/fake-codex/knobs.h"

namespace fake_codex {

struct Turn {
  std::string id;
  std::string text;
};

// What the player needs of the app-server while a turn plays: it keeps answering requests while
// the script waits.
class TurnHost {
 public:
  virtual ~TurnHost() = default;
  virtual void write_line(const std::string& line) = 0;
  virtual void write_error_line(const std::string& line) = 0;
  // Until our request with this id (as JSON: 7 or "abc") has been answered or the turn is interrupted.
  virtual void await_answer(const std::string& id) = 0;
  // For `d`, or until the turn is interrupted.
  virtual void pause(std::chrono::milliseconds d) = 0;
  // Until the turn is interrupted.
  virtual void hang() = 0;
  // Answers what has arrived already, without waiting for more; false once the input has ended.
  virtual bool poll() = 0;
  virtual bool interrupted() const = 0;
  // The thread's id and folder, as thread/start gave them.
  virtual const std::string& thread_id() const = 0;
  virtual const std::string& cwd() const = 0;
  [[noreturn]] virtual void exit_now(int code) = 0;
};

// The built-in script, or the file the knobs name.
std::string turn_script(const Knobs& knobs);

// Plays `script` for `turn`, answering what arrives between its lines; an interrupted turn ends with
// turn/completed, status "interrupted".
void play_turn(const std::string& script, const Turn& turn, TurnHost& host);

}  // namespace fake_codex
