#pragma once
// The system's clipboard and its primary selection, as the desktop host offers them to the
// commands. The desktop host implements it; tests implement it with a recorder. Main thread only.

#include <functional>
#include <optional>
#include <string>

namespace vellicor::shell {

// The clipboard (what Copy put there) or the primary selection (the text selected last, which a
// middle click pastes).
enum class Selection { clipboard, primary };

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Asks for the text that `which` holds; `done` is called once, at once or later on the main
  // thread, with the text, or with nothing when `which` holds no text.
  virtual void read_text(Selection which, std::function<void(std::optional<std::string>)> done) = 0;
  // `which` holds `text` from now on.
  virtual void write_text(Selection which, const std::string& text) = 0;
};

}  // namespace vellicor::shell
