#pragma once
// The one way a start that cannot go on ends. Its line goes to standard error as it always has;
// when a display is there, a message window also shows the reason and the step the user can take,
// since a program started from the desktop's launcher has nobody reading standard error. Without a
// display (none named, or the toolkit cannot open it) standard error alone has it.

#include <gtk/gtk.h>

#include <string_view>

#include "app/shell/setup/start_failure.h"

namespace vellicor::gtk {

// Writes `line` to standard error, then shows `failure` in a modal message window with one button
// to close it, over `parent` when there is one, and returns once it is closed (at once without a
// display). Returns `status`, the process's exit status. Main thread only.
int stop_at_start(std::string_view line, const shell::StartFailure& failure, int status, GtkWindow* parent = nullptr);

}  // namespace vellicor::gtk
