#pragma once
// The web view's own right-click menu. The page draws its own menus for rows, headings and terminals;
// elsewhere the web view would offer its browser entries (Back, Forward, Stop, Reload, links, images,
// the inspector), which make no sense in an application window. Only the editing entries of a text
// field or a selection stay.

#include <webkit2/webkit2.h>

namespace vellicor::gtk {

// Removes every entry of `menu` but the editing ones (cut, copy, paste, delete, select all and the
// input-method entries of a text field) and the separators between them. Returns whether anything is
// left to show.
bool keep_editing_entries(WebKitContextMenu* menu);

// The handler of the view's "context-menu" signal: shows the pruned menu, or none when it is empty.
// Asking for a menu costs the view every pointer event it took after the press that asked, a quick
// click's release among them; without that release it still counts the right button as held and
// takes the next left press for a move with it held (a control that opens on the press misses it).
// It asks even for a click the page settled itself once it has shown a menu before (with a menu of
// nothing then). So when a press of the right button shows no menu, the view is handed again the
// release it took since that press; a release yet to come reaches it as usual.
gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event, WebKitHitTestResult* hit,
                         gpointer data);

// The handler of the view's "context-menu-dismissed" signal. A menu opened by a press of the right
// button takes that button's release for itself (or the view lost it asking for the menu). Once the
// menu has gone and the button is up, the view is handed the release it missed.
void on_context_menu_dismissed(WebKitWebView* view, gpointer data);

// Connects the handlers above to `view`, with the watch of the right button's press and release that
// the "context-menu" handler needs.
void attach_context_menu(WebKitWebView* view);

}  // namespace vellicor::gtk
