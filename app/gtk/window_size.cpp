/*
 * Turns the page's configured sizes into window sizes and applies them. `size_window_for_page`
 * sets both sizes once and leaves a copy of the configuration on the window; the resolution
 * handler reads that copy to compute the minimum again. The arithmetic in `window_sizes` needs no
 * display, while the zoom and the work area are read from GDK.
 */
#include "app/gtk/window_size.h"

#include <algorithm>
#include <cmath>

namespace vellicor::gtk {

namespace {

constexpr double kCssDpi = 96.0;

// The fewest window pixels that give the page `css` pixels at `zoom`. The product is taken down by
// a hair before rounding up: one that is whole but for the floating point's last bit (1320 × 1.1
// is 1452.0000000000002) stays that whole number.
int window_pixels(int css, double zoom) { return static_cast<int>(std::ceil(css * zoom - 1e-6)); }

PixelSize scaled(int width, int height, double zoom, std::optional<PixelSize> area) {
  PixelSize size{window_pixels(width, zoom), window_pixels(height, zoom)};
  // An empty work area counts as unknown, since capping to it would give a size of 0. Each side is
  // capped on its own: 960 x 600 at zoom 2 is 1920 x 1200, and on a 1920 x 1080 area it becomes
  // 1920 x 1080.
  if (area && area->width > 0 && area->height > 0) {
    size.width = std::min(size.width, area->width);
    size.height = std::min(size.height, area->height);
  }
  return size;
}

// The work area of the monitor that a new window opens on: where the pointer is, as window
// managers place new windows, else the primary monitor.
std::optional<PixelSize> work_area(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = nullptr;
  // Before the window is realized it has no GdkWindow to locate, so the first sizing goes by the
  // pointer; a later resolution change finds the monitor the window is really on.
  if (gtk_widget_get_realized(GTK_WIDGET(window))) {
    monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(window)));
  }
  if (monitor == nullptr) {
    if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
      if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        monitor = gdk_display_get_monitor_at_point(display, x, y);
      }
    }
  }
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  // A display may name no primary monitor; the first one serves then. With no monitor at all the
  // sizes stay uncapped.
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return PixelSize{area.width, area.height};
}

void set_minimum(GtkWindow* window, PixelSize minimum) {
  GdkGeometry geometry{};
  geometry.min_width = minimum.width;
  geometry.min_height = minimum.height;
  // The mask makes GTK read only the two minimum fields; the zeros in the rest of the geometry
  // have no effect.
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

void on_resolution_changed(GdkScreen* screen, GParamSpec*, gpointer data) {
  auto* window = GTK_WINDOW(data);
  const auto* config = static_cast<const shell::WindowConfig*>(g_object_get_data(G_OBJECT(window), "page-size"));
  if (config == nullptr) return;
  // Only the minimum is taken: the first size is for opening, and applying it here would ignore
  // what the user has since chosen.
  set_minimum(window, window_sizes(*config, page_zoom(screen), work_area(window)).minimum);
}

}  // namespace

WindowSizes window_sizes(const shell::WindowConfig& config, double zoom, std::optional<PixelSize> area) {
  // Written as a negation so that NaN, for which every comparison is false, is caught along with
  // zero and negative values.
  if (!(zoom > 0) || !std::isfinite(zoom)) zoom = 1.0;
  WindowSizes sizes{scaled(config.width, config.height, zoom, area),
                    scaled(config.min_width, config.min_height, zoom, area)};
  // A configured size below its minimum is raised to it: 800 against 960 opens at 960. Both were
  // capped to the same area, so this cannot pass the screen's edge.
  sizes.first.width = std::max(sizes.first.width, sizes.minimum.width);
  sizes.first.height = std::max(sizes.first.height, sizes.minimum.height);
  return sizes;
}

double page_zoom(GdkScreen* screen) {
  // GDK reports -1 when no resolution is set, and a missing screen is treated alike. 120 dots per
  // inch give 120 / 96 = 1.25.
  const double resolution = screen == nullptr ? -1.0 : gdk_screen_get_resolution(screen);
  return resolution > 0 ? resolution / kCssDpi : 1.0;
}

void size_window_for_page(GtkWindow* window, const shell::WindowConfig& config) {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  const WindowSizes sizes = window_sizes(config, page_zoom(screen), work_area(window));
  gtk_window_set_default_size(window, sizes.first.width, sizes.first.height);
  set_minimum(window, sizes.minimum);
  // The window owns this copy and deletes it at its end, so the caller's `config` need not live
  // on. The key must be the one `on_resolution_changed` looks up.
  g_object_set_data_full(G_OBJECT(window), "page-size", new shell::WindowConfig(config),
                         [](gpointer p) { delete static_cast<shell::WindowConfig*>(p); });
  // Tied to the window's life: the screen can outlast it, and a plain connection would then call
  // the handler with a dead pointer.
  g_signal_connect_object(screen, "notify::resolution", G_CALLBACK(on_resolution_changed), window, GConnectFlags{});
}

}  // namespace vellicor::gtk
