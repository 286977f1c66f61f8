/*
 * Reads and writes the text of GTK's selections on the default display. A read returns at once and
 * its answer arrives through a callback; a write hands over the text directly.
 */
#include "app/gtk/system_clipboard.h"

#include <gtk/gtk.h>

#include <memory>

namespace vellicor::gtk {

namespace {

GtkClipboard* clipboard_of(shell::Selection which) {
  return gtk_clipboard_get_for_display(
      gdk_display_get_default(), which == shell::Selection::primary ? GDK_SELECTION_PRIMARY : GDK_SELECTION_CLIPBOARD);
}

}  // namespace

void read_selection_text(shell::Selection which, std::function<void(std::optional<std::string>)> done) {
  using Done = std::function<void(std::optional<std::string>)>;
  gtk_clipboard_request_text(
      clipboard_of(which),
      [](GtkClipboard*, const gchar* text, gpointer data) {
        // Takes back the function allocated for this request, so it is freed after its one call.
        // An empty text is still passed on as a text; only null becomes nothing.
        std::unique_ptr<Done> callback(static_cast<Done*>(data));
        (*callback)(text == nullptr ? std::nullopt : std::optional<std::string>(text));
      },
      new Done(std::move(done)));
}

void write_selection_text(shell::Selection which, const std::string& text) {
  // GTK copies the bytes, so `text` may go once this returns.
  gtk_clipboard_set_text(clipboard_of(which), text.data(), static_cast<gint>(text.size()));
}

}  // namespace vellicor::gtk
