#pragma once
// The web view's context menu, cut down to what fits an application window:
// WebKit's own menu is a browser's (Back, Forward, Stop, Reload), and a
// reload would discard whatever the page holds, an open editor's draft too.

#include <webkit2/webkit2.h>

namespace quorvane_desktop_lib {

// The "context-menu" handler of the view: in an editable field only the
// editing entries, over a selection elsewhere only Copy, anywhere else no
// menu at all.
gboolean on_view_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                              WebKitHitTestResult* hit, gpointer);

}  // namespace quorvane_desktop_lib
