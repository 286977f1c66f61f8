/*
 * Gives a window the icon decoded from the built-in PNG. The themed name is set first as the
 * default for windows without an icon of their own, so a failed decoding falls back to it.
 */
#include "app/gtk/window_icon.h"

#include <string>

#include "app/gtk/window_icon_png.h"
#include "app/shell/setup/app_config.h"

namespace vellicor::gtk {

void set_window_icon(GtkWindow* window) {
  const std::string name(shell::kAppIdentifier);
  gtk_window_set_default_icon_name(name.c_str());
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, kWindowIconPng, sizeof kWindowIconPng, nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns the pixbuf; the window takes its own reference before the loader is
    // released.
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
}

}  // namespace vellicor::gtk
