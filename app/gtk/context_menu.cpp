#include "app/gtk/context_menu.h"

#include <vector>

namespace vellicor::gtk {

namespace {

// Set on the view while a menu opened by a press of the button is showing.
constexpr char kReleaseOwed[] = "vellicor-context-menu-release-owed";
// Set on the view: a copy of the right button's release it took since that button's last press.
constexpr char kReleaseTaken[] = "vellicor-context-menu-release-taken";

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

// Keeps a copy of each release of the right button the view takes, until that button's next press.
// Runs before the view's own handler of the event and leaves the event to it.
gboolean on_button(GtkWidget* widget, GdkEvent* event, gpointer) {
  guint button = 0;
  if (!gdk_event_get_button(event, &button) || button != GDK_BUTTON_SECONDARY) return GDK_EVENT_PROPAGATE;
  if (gdk_event_get_event_type(event) == GDK_BUTTON_RELEASE) {
    g_object_set_data_full(G_OBJECT(widget), kReleaseTaken, gdk_event_copy(event),
                           reinterpret_cast<GDestroyNotify>(gdk_event_free));
  } else {
    g_object_set_data(G_OBJECT(widget), kReleaseTaken, nullptr);
  }
  return GDK_EVENT_PROPAGATE;
}

// Hands the view again the right button's release it took after the press that asked for the menu.
void hand_back_taken_release(WebKitWebView* view) {
  auto* release = static_cast<GdkEvent*>(g_object_steal_data(G_OBJECT(view), kReleaseTaken));
  if (release == nullptr) return;
  gtk_widget_event(GTK_WIDGET(view), release);
  gdk_event_free(release);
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
  const bool pressed = event != nullptr && gdk_event_get_event_type(event) == GDK_BUTTON_PRESS;
  if (!keep_editing_entries(menu)) {
    if (pressed && view != nullptr) hand_back_taken_release(view);
    return TRUE;
  }
  // The menu's going hands the view its release instead.
  g_object_set_data(G_OBJECT(view), kReleaseTaken, nullptr);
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

void attach_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "context-menu-dismissed", G_CALLBACK(on_context_menu_dismissed), nullptr);
}

}  // namespace vellicor::gtk
