#pragma once
// The system's clipboard and primary selection through GTK. Main thread only.

#include <functional>
#include <optional>
#include <string>

#include "app/shell/wire/clipboard.h"

namespace vellicor::gtk {

// Asks the owner of `which` for its text without blocking the loop; `done` is called once, on the
// main thread, with the text, or with nothing when there is no owner or it has no text to give.
void read_selection_text(shell::Selection which, std::function<void(std::optional<std::string>)> done);

// Makes the program the owner of `which`, holding `text` for whoever asks.
void write_selection_text(shell::Selection which, const std::string& text);

}  // namespace vellicor::gtk
