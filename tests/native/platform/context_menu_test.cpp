/*
 * Checks that keep_text_editing cuts a WebKit context menu down to its text-editing entries and
 * leaves no separator at either end or next to another. menu_of builds a menu from a list of stock
 * actions and actions_of reads a menu back into the same list form, so each case is a plain
 * before-and-after comparison of two lists.
 */
#include "platform/context_menu.h"

#include <gtest/gtest.h>

#include <vector>

namespace mivora::platform::context_menu {
namespace {

// Separator items carry no stock action, so NO_ACTION marks them in these lists; a real item with
// that action therefore can't be written in a case.
constexpr WebKitContextMenuAction kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

WebKitContextMenu* menu_of(const std::vector<WebKitContextMenuAction>& actions) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (WebKitContextMenuAction action : actions) {
    webkit_context_menu_append(menu, action == kSeparator ? webkit_context_menu_item_new_separator()
                                                          : webkit_context_menu_item_new_from_stock_action(action));
  }
  return menu;
}

std::vector<WebKitContextMenuAction> actions_of(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuAction> actions;
  for (guint index = 0; index < webkit_context_menu_get_n_items(menu); ++index) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, index);
    actions.push_back(webkit_context_menu_item_is_separator(item) ? kSeparator
                                                                  : webkit_context_menu_item_get_stock_action(item));
  }
  return actions;
}

struct Case {
  const char* name;
  std::vector<WebKitContextMenuAction> shown;
  std::vector<WebKitContextMenuAction> kept;
};

TEST(ContextMenu, KeepsOnlyTextEditingEntriesWithoutStraySeparators) {
  const std::vector<Case> cases = {
      {"page navigation",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {}},
      {"a text field",
       {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
        kSeparator, WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
        kSeparator, WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE}},
      {"a link in editable text",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, kSeparator,
        kSeparator, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator},
       {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
  };
  // In "a link in editable text" the separators before, between and after the removed link entries
  // all go, leaving only SELECT_ALL; in "a text field" the separators between kept groups stay,
  // while the one before RELOAD goes with it.
  for (const Case& each : cases) {
    WebKitContextMenu* menu = menu_of(each.shown);
    keep_text_editing(menu);
    EXPECT_EQ(actions_of(menu), each.kept) << each.name;
    g_object_unref(menu);
  }
}

}  // namespace
}  // namespace mivora::platform::context_menu
