#include "shell_context_menu.hpp"

namespace quorvane_desktop_lib {

namespace {

// What a field's menu keeps: the entries a user expects of any text field.
// Input methods, the Unicode and emoji inserters and the font entries are
// left out: in a form of paths, names and arguments they are noise.
constexpr WebKitContextMenuAction editing[] = {
    WEBKIT_CONTEXT_MENU_ACTION_CUT,    WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,  WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
};

bool kept(WebKitContextMenuAction action, bool editable) {
    if (!editable) return action == WEBKIT_CONTEXT_MENU_ACTION_COPY;
    for (auto a : editing)
        if (a == action) return true;
    return false;
}

bool is_separator(WebKitContextMenuItem* item) { return webkit_context_menu_item_is_separator(item); }

}  // namespace

gboolean on_view_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                              gpointer) {
    const bool editable = webkit_hit_test_result_context_is_editable(hit);
    const bool selection = webkit_hit_test_result_context_is_selection(hit);
    if (!editable && !selection) return TRUE;  // no menu

    // Walks the menu once, removing what is not kept; a separator stays
    // only between two kept entries.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    bool entry_before = false;
    WebKitContextMenuItem* pending_separator = nullptr;
    for (GList* l = items; l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (is_separator(item)) {
            if (!entry_before || pending_separator) {
                webkit_context_menu_remove(menu, item);
            } else {
                pending_separator = item;
            }
            continue;
        }
        if (!kept(webkit_context_menu_item_get_stock_action(item), editable)) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        entry_before = true;
        pending_separator = nullptr;
    }
    if (pending_separator) webkit_context_menu_remove(menu, pending_separator);
    g_list_free(items);
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace quorvane_desktop_lib
