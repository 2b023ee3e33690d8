/*
 * Hooks the web view's context-menu signal. Menus outside editable text are suppressed, and menus
 * inside it are trimmed by keep_text_editing, which filters entries through is_text_editing_action
 * and then tidies the separators.
 */
#include "platform/context_menu.h"

namespace mivora::platform::context_menu {

namespace {

bool is_separator(WebKitContextMenuItem* item) { return webkit_context_menu_item_is_separator(item); }

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
  keep_text_editing(menu);
  // Returning TRUE cancels the menu, so a trim that leaves nothing shows no menu rather than an
  // empty one.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

void keep_text_editing(WebKitContextMenu* menu) {
  // The walk goes from the end, so removing an item never shifts the positions still to visit.
  for (guint index = webkit_context_menu_get_n_items(menu); index > 0; --index) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, index - 1);
    if (is_separator(item) || is_text_editing_action(webkit_context_menu_item_get_stock_action(item))) continue;
    webkit_context_menu_remove(menu, item);
  }
  // Starting at true drops leading separators too. For example, [sep, Copy, sep, sep, Paste, sep]
  // becomes [Copy, sep, Paste, sep] here, and the last separator goes below.
  bool previous_was_separator = true;
  for (guint index = 0; index < webkit_context_menu_get_n_items(menu);) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, index);
    bool separator = is_separator(item);
    if (separator && previous_was_separator) {
      webkit_context_menu_remove(menu, item);
      // index stays put, because the next item has moved into this position.
      continue;
    }
    previous_was_separator = separator;
    ++index;
  }
  guint count = webkit_context_menu_get_n_items(menu);
  // At most one trailing separator can remain here, since runs of separators were collapsed above.
  if (count > 0 && is_separator(webkit_context_menu_get_item_at_position(menu, count - 1))) {
    webkit_context_menu_remove(menu, webkit_context_menu_get_item_at_position(menu, count - 1));
  }
}

bool is_text_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

void restrict_to_text_editing(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace mivora::platform::context_menu
