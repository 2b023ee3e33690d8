// The web view's own context menu. The program offers only its own menus: a
// right click outside editable text shows nothing native (the page draws its
// menus itself), and one in editable text keeps only the entries that edit
// the text; navigation entries such as Reload would reload the whole
// application page. Main thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace mivora::platform::context_menu {

// Whether an entry of the web view's menu edits or checks the text under it.
bool is_text_editing_action(WebKitContextMenuAction action);

// Removes every other entry from `menu`, and the separators that leaves at
// an end or next to each other.
void keep_text_editing(WebKitContextMenu* menu);

// Trims every menu `view` would show as above.
void restrict_to_text_editing(WebKitWebView* view);

}  // namespace mivora::platform::context_menu
