/*
 * Interprets a turn script line by line against a TurnHost. Before each line the host answers what
 * has arrived, then the placeholders are filled in and the first word picks the host call. The
 * player itself keeps no protocol state: waiting, output and the interrupted flag all belong to
 * the host. An interrupt leaves the loop, and the closing message is then sent from here instead
 * of from the script.
 */
#include "tools/fake-codex/turn_player.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tools/fake-codex/answers.h"

namespace fake_codex {

namespace {

using nlohmann::json;

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  // Continues behind the inserted text, so a value that itself contains the placeholder is not
  // expanded again, which could go on forever.
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
}

// JSON string content without the quotes.
std::string json_content(const std::string& text) {
  // Lets the JSON writer do the escaping, then cuts off the outer quotes: the text say "hi"
  // becomes say \"hi\", ready to stand between the quotes in the script.
  const std::string quoted = compact(json(text));
  return quoted.substr(1, quoted.size() - 2);
}

// In this raw string \n stays a backslash and an n, which JSON reads as a line break; a real one
// would split the command. The await arguments carry quotes because ids are compared as JSON text.
const char* kDefaultTurn = R"(# The built-in turn.
send {"method":"turn/started","params":{"threadId":"$THREAD","turn":{"id":"$TURN","status":"inProgress"}}}
send {"method":"item/agentMessage/delta","params":{"itemId":"msg-$TURN","delta":"Simulated Codex here. "}}
send {"method":"item/agentMessage/delta","params":{"itemId":"msg-$TURN","delta":"You said: $TEXT\nLet me run a command."}}
send {"method":"item/agentMessage/delta","params":{"itemId":"msg-$TURN","delta":"\n"}}
send {"method":"item/started","params":{"item":{"command":"echo simulated","id":"cmd-$TURN","status":"inProgress","type":"commandExecution"}}}
send {"id":"approve-$TURN","method":"item/commandExecution/requestApproval","params":{"command":"echo simulated","cwd":"$CWD","itemId":"cmd-$TURN","reason":"The simulator wants to run a harmless command.","threadId":"$THREAD","turnId":"$TURN"}}
await "approve-$TURN"
sleep 200
send {"method":"item/completed","params":{"item":{"aggregatedOutput":"simulated\n","command":"echo simulated","exitCode":0,"id":"cmd-$TURN","status":"completed","type":"commandExecution"}}}
send {"id":"edit-$TURN","method":"item/fileChange/requestApproval","params":{"cwd":"$CWD","itemId":"edit-$TURN","reason":"Add a line to NOTES.md","threadId":"$THREAD","turnId":"$TURN"}}
await "edit-$TURN"
send {"method":"item/completed","params":{"item":{"changes":[{"kind":"update","path":"NOTES.md"}],"id":"edit-$TURN","status":"completed","type":"fileChange"}}}
send {"id":"ask-$TURN","method":"item/tool/requestUserInput","params":{"cwd":"$CWD","itemId":"ask-$TURN","questions":[{"header":"Next step","id":"next","question":"What should the simulator do next?"}],"threadId":"$THREAD","turnId":"$TURN"}}
await "ask-$TURN"
send {"method":"item/completed","params":{"item":{"id":"done-$TURN","text":"All done.","type":"agentMessage"}}}
send {"method":"turn/completed","params":{"threadId":"$THREAD","turn":{"id":"$TURN","status":"completed"}}}
)";

}  // namespace

std::string turn_script(const Knobs& knobs) {
  if (!knobs.script) return kDefaultTurn;
  std::ifstream in(*knobs.script);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

void play_turn(const std::string& script, const Turn& turn, TurnHost& host) {
  std::stringstream lines(script);
  std::string line;
  bool input_open = true;
  while (std::getline(lines, line)) {
    // Polled before every line, so an interrupt that has already arrived stops the script before
    // its next command.
    input_open = host.poll();
    if (host.interrupted()) break;
    if (line.empty() || line[0] == '#') continue;
    // The user's text goes in last, so a "$TURN" typed by the user stays as typed.
    replace_all(line, "$THREAD", host.thread_id());
    replace_all(line, "$TURN", turn.id);
    replace_all(line, "$CWD", json_content(host.cwd()));
    replace_all(line, "$TEXT", json_content(turn.text));
    const auto space = line.find(' ');
    // Without a space, find returns npos and substr takes the whole line, so "hang" is a command
    // with an empty argument.
    const std::string command = line.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
    if (command == "send") {
      host.write_line(arg);
    } else if (command == "stderr") {
      host.write_error_line(arg);
    } else if (command == "await") {
      host.await_answer(arg);
    } else if (command == "sleep") {
      host.pause(std::chrono::milliseconds(std::atoi(arg.c_str())));
    } else if (command == "hang") {
      host.hang();
    } else if (command == "exit") {
      host.exit_now(std::atoi(arg.c_str()));
    } else if (command == "repeat" && input_open) {
      // clear() drops the end-of-stream state left by a last line without a line break, so reading
      // can start over. Once the input has ended, the command does nothing; otherwise a looping
      // script would keep the program alive.
      lines.clear();
      lines.seekg(0);
    }
  }
  // Tested after the loop, so an interrupt during the very last command is reported too.
  if (host.interrupted()) {
    host.write_line(compact(
        json{{"method", "turn/completed"},
             {"params", {{"threadId", host.thread_id()}, {"turn", {{"id", turn.id}, {"status", "interrupted"}}}}}}));
  }
}

}  // namespace fake_codex
