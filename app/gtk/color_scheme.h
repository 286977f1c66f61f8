#pragma once
// The desktop's light or dark preference, handed to the web view.
//
// Desktops publish the user's choice through the settings portal, as the setting "color-scheme" of
// the namespace "org.freedesktop.appearance" (0 no preference, 1 prefer dark, 2 prefer light), not
// as a dark GTK theme; WebKitGTK answers the page's prefers-color-scheme from the GTK settings
// alone (a dark theme, or gtk-application-prefer-dark-theme). `ColorSchemeWatch` reads the portal's
// value once, asynchronously, and then follows its SettingChanged signal; `apply_color_scheme`
// hands a value to GTK: a preference sets GTK's prefer-dark setting on or off, no preference gives
// that setting back to the desktop's GTK settings. Where no portal answers, nothing changes and the
// GTK theme decides. Without a session bus nothing is asked.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>

namespace vellicor::gtk {

enum class ColorScheme { no_preference, prefer_dark, prefer_light };

// The preference held by a portal value: an unsigned 32-bit number inside any number of variant
// wrappings (Read answers it wrapped once more than ReadOne). A number other than 1 and 2 is no
// preference, as the portal says its readers are to take it; another type gives nothing.
std::optional<ColorScheme> color_scheme_of(GVariant* value);

// Main thread: hands `scheme` to GTK's settings, and through them to every web view.
void apply_color_scheme(GtkSettings* settings, ColorScheme scheme);

class ColorSchemeWatch {
 public:
  using OnChange = std::function<void(ColorScheme)>;

  // Main thread: starts connecting to the session bus and asking the portal, and never waits for
  // either. `on_change` runs on the main thread, only while the watch lives: with the portal's
  // answer, then with each change it signals. A change that comes before the answer wins over it.
  explicit ColorSchemeWatch(OnChange on_change);
  ~ColorSchemeWatch();
  ColorSchemeWatch(const ColorSchemeWatch&) = delete;
  ColorSchemeWatch& operator=(const ColorSchemeWatch&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vellicor::gtk
