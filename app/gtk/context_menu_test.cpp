/*
 * Checks which entries of a right-click menu survive pruning and whether the menu is then shown.
 * Each case is a list of stock actions from which a real WebKit menu is built; the menu is pruned
 * in place, read back as the same kind of list and compared. The signal handler then runs on the
 * already pruned menu, so the order of the checks matters. No view or button event takes part, so
 * the handing back of button releases is not exercised here.
 */
#include "app/gtk/context_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellicor::gtk {
namespace {

// A menu entry by its stock action; `kSeparator` stands for a separator line.
constexpr auto kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// The caller owns the returned menu and must unref it; the items belong to the menu.
WebKitContextMenu* build_menu(const std::vector<WebKitContextMenuAction>& entries) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (WebKitContextMenuAction action : entries) {
    webkit_context_menu_append(menu, action == kSeparator ? webkit_context_menu_item_new_separator()
                                                          : webkit_context_menu_item_new_from_stock_action(action));
  }
  return menu;
}

// Gives separators the same marker that build_menu takes, so that the result can be compared
// directly with a case's list. The GList belongs to the menu and is not freed.
std::vector<WebKitContextMenuAction> entries_of(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuAction> out;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    out.push_back(webkit_context_menu_item_is_separator(item) ? kSeparator
                                                              : webkit_context_menu_item_get_stock_action(item));
  }
  return out;
}

// An empty `shown` also means that the handler has to suppress the menu.
struct MenuCase {
  std::string name;
  std::vector<WebKitContextMenuAction> offered;
  std::vector<WebKitContextMenuAction> shown;
};

// Copying a link's address does not count as editing, so the link case expects no menu, although
// copying selected text keeps its entry.
TEST(ContextMenu, OnlyEditingEntriesAreShownAndAMenuWithoutThemIsNotShownAtAll) {
  const std::vector<MenuCase> cases = {
      {"the page's background",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {}},
      {"the background with the inspector",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {}},
      {"a link",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD},
       {}},
      {"selected text",
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
      {"a text field",
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, WEBKIT_CONTEXT_MENU_ACTION_UNICODE},
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, WEBKIT_CONTEXT_MENU_ACTION_UNICODE}},
      {"separators around dropped entries collapse to one",
       {kSeparator, WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK},
       {WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
  };
  for (const MenuCase& c : cases) {
    WebKitContextMenu* menu = build_menu(c.offered);
    // This call changes `menu` itself, and both checks after it rely on that.
    EXPECT_EQ(keep_editing_entries(menu), !c.shown.empty()) << c.name;
    // In the last case the leading separator goes because no kept entry precedes it. The one after
    // Paste is held back; Reload is dropped, and so is the next separator, since one is already
    // waiting. Select All confirms the waiting one. The separator after it is held back in turn,
    // but no kept entry follows Go Back, so it is dropped at the end. Paste, one separator and
    // Select All remain.
    EXPECT_EQ(entries_of(menu), c.shown) << c.name;
    // The signal's handler returns TRUE, which stops the view from showing a menu, exactly when it is empty.
    EXPECT_EQ(on_context_menu(nullptr, menu, nullptr, nullptr, nullptr), c.shown.empty() ? TRUE : FALSE) << c.name;
    g_object_unref(menu);
  }
}

}  // namespace
}  // namespace vellicor::gtk
