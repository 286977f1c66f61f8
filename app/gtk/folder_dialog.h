#pragma once
// "plugin:dialog|open": the native file or folder picker, shown without blocking the window's loop;
// the call is answered when the user has chosen (the path, or null when cancelled).

#include <gtk/gtk.h>

#include <memory>

#include "app/shell/wire/dialog_options.h"
#include "app/shell/wire/ipc_types.h"

namespace vellicor::gtk {

void open_file_dialog(GtkWindow* parent, const shell::DialogOpenOptions& options,
                      std::unique_ptr<shell::Responder> responder);

}  // namespace vellicor::gtk
