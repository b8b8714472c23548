#pragma once
// A development build's page comes from desktop/web's development server;
// while nothing answers there, the window says so instead of staying blank.

#include <webkit2/webkit2.h>

namespace quorvane_desktop_lib {

// The text shown while the development server does not answer.
inline constexpr const char* dev_server_missing_text =
    "开发服务器 http://127.0.0.1:1420/ 没有应答：请在 desktop/web 中运行 npm run dev（页面随后自动加载）";

// The view's "load-failed" handler. For the page of a development build it
// shows the line above, and tries the server again every two seconds;
// anything else is left to WebKit.
gboolean on_page_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* failing_uri, GError* error,
                             gpointer);

}  // namespace quorvane_desktop_lib
