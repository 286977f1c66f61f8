#pragma once
// The window's sizes, counted in the page's pixels. WebKitGTK zooms the page by the desktop's text
// scale: the page's zoom is the screen's font resolution over 96 dots per inch (1.25 with "Large
// Text"), so a window N pixels wide gives the page N / zoom CSS pixels. The configured default and
// minimum sizes are what the page lays out in; the window's are those times the zoom, kept within
// the monitor's work area (a minimum or a first size larger than the screen would leave the window
// partly off it). A change of the text scale while the program runs moves the minimum with it.

#include <gtk/gtk.h>

#include <optional>

#include "app/shell/setup/app_config.h"

namespace vellicor::gtk {

struct PixelSize {
  int width = 0, height = 0;
  bool operator==(const PixelSize&) const = default;
};

struct WindowSizes {
  PixelSize first;    // the size the window opens at
  PixelSize minimum;  // the smallest size it can be given
  bool operator==(const WindowSizes&) const = default;
};

// The window's sizes for the page's `zoom` on a monitor whose work area is `area` (none when not
// known): each configured size times the zoom, rounded up so that the page keeps at least the
// configured number of pixels, then no larger than the work area.
WindowSizes window_sizes(const shell::WindowConfig& config, double zoom, std::optional<PixelSize> area);

// The zoom WebKitGTK gives pages on `screen`: its font resolution over 96 (1 when it has none).
double page_zoom(GdkScreen* screen);

// Main thread, before the window is shown: sets its first and minimum sizes for the zoom and
// monitor of now, and from then on moves its minimum with the screen's font resolution.
void size_window_for_page(GtkWindow* window, const shell::WindowConfig& config);

}  // namespace vellicor::gtk
