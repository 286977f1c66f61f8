#include "app/gtk/start_stop.h"

#include <iostream>

#include "app/gtk/window_icon.h"

namespace vellicor::gtk {

namespace {

// The toolkit is set up on a display, or can be set up now (a start that stopped before it was).
bool display_open() { return gdk_display_get_default() != nullptr || gtk_init_check(nullptr, nullptr); }

// The label that shows `text` among the dialog's message labels.
GtkLabel* label_showing(GtkMessageDialog* dialog, const std::string& text) {
  GtkLabel* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(dialog)));
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
    if (GTK_IS_LABEL(child->data) && text == gtk_label_get_text(GTK_LABEL(child->data))) found = GTK_LABEL(child->data);
  }
  g_list_free(children);
  return found;
}

}  // namespace

int stop_at_start(std::string_view line, const shell::StartFailure& failure, int status, GtkWindow* parent) {
  std::cerr << line << "\n" << std::flush;
  if (!display_open()) return status;

  const shell::StartMessage message = shell::start_message(failure);
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", message.headline.c_str());
  // Held here: a parent's end destroys the dialog while it runs.
  g_object_ref(dialog);
  gtk_window_set_title(GTK_WINDOW(dialog), message.title.c_str());
  set_window_icon(GTK_WINDOW(dialog));
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.details.c_str());
  // The details can be selected and copied: they name the files and folders to deal with.
  if (GtkLabel* details = label_showing(GTK_MESSAGE_DIALOG(dialog), message.details)) {
    gtk_label_set_selectable(details, TRUE);
  }
  // The button has the focus first: a selectable text that took it would show selected whole.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  if (GtkWidget* close = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE)) {
    gtk_widget_grab_focus(close);
  }
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  return status;
}

}  // namespace vellicor::gtk
