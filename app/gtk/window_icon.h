#pragma once
// The application icon on the window (from the PNG compiled into the program); installed copies
// in the icon theme are found by the name "dev.vellicor.desktop".

#include <gtk/gtk.h>

namespace vellicor::gtk {

void set_window_icon(GtkWindow* window);

}  // namespace vellicor::gtk
