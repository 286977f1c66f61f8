#include "app/gtk/context_menu.h"

#include <vector>

namespace vellicor::gtk {

namespace {

// Set on the view while a menu opened by a press of the button is showing.
constexpr char kReleaseOwed[] = "vellicor-context-menu-release-owed";

bool is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE: return true;
    default: return false;
  }
}

}  // namespace

bool keep_editing_entries(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> drop;
  bool separator_due = false;  // a separator is kept only between two kept entries
  WebKitContextMenuItem* pending_separator = nullptr;
  bool any = false;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (separator_due && pending_separator == nullptr) {
        pending_separator = item;
      } else {
        drop.push_back(item);
      }
      continue;
    }
    if (!is_editing_action(webkit_context_menu_item_get_stock_action(item))) {
      drop.push_back(item);
      continue;
    }
    any = true;
    separator_due = true;
    pending_separator = nullptr;
  }
  if (pending_separator != nullptr) drop.push_back(pending_separator);
  for (WebKitContextMenuItem* item : drop) webkit_context_menu_remove(menu, item);
  return any;
}

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event, WebKitHitTestResult*,
                         gpointer) {
  if (!keep_editing_entries(menu)) return TRUE;
  const bool pressed = event != nullptr && gdk_event_get_event_type(event) == GDK_BUTTON_PRESS;
  g_object_set_data(G_OBJECT(view), kReleaseOwed, GINT_TO_POINTER(pressed ? 1 : 0));
  return FALSE;
}

void on_context_menu_dismissed(WebKitWebView* view, gpointer) {
  const bool owed = g_object_get_data(G_OBJECT(view), kReleaseOwed) != nullptr;
  g_object_set_data(G_OBJECT(view), kReleaseOwed, nullptr);
  GtkWidget* widget = GTK_WIDGET(view);
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!owed || window == nullptr) return;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
  double x = 0;
  double y = 0;
  GdkModifierType state{};
  gdk_window_get_device_position_double(window, pointer, &x, &y, &state);
  if ((state & GDK_BUTTON3_MASK) != 0) return;  // still held: its own release is yet to come
  GdkEvent* release = gdk_event_new(GDK_BUTTON_RELEASE);
  release->button.window = GDK_WINDOW(g_object_ref(window));
  release->button.send_event = TRUE;
  release->button.time = GDK_CURRENT_TIME;
  release->button.x = x;
  release->button.y = y;
  release->button.button = GDK_BUTTON_SECONDARY;
  release->button.state = static_cast<GdkModifierType>(state | GDK_BUTTON3_MASK);
  gdk_event_set_device(release, pointer);
  gtk_widget_event(widget, release);
  gdk_event_free(release);
}

}  // namespace vellicor::gtk
