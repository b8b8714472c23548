#include "shell_dev_page.hpp"

#include <string>
#include <string_view>

#include "app_context.hpp"

namespace quorvane_desktop_lib {

gboolean on_page_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer) {
    const AppContext& app = build_app_context();
    if (!app.page_from_dev_server || !failing_uri || std::string_view(failing_uri) != app.page_url) return FALSE;
    // A load replaced by the next one (the retry itself, say) is no failure.
    if (error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
    // In place of the page's address (the document itself is about:blank,
    // with no bridge); its refresh asks the server again.
    std::string html = "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                       "<meta http-equiv=\"refresh\" content=\"2;url=";
    html += app.page_url;
    html += "\"><title>Quorvane</title></head>"
                       "<body style=\"background:#1f1f1f;color:#d4d4d4;font:14px sans-serif;margin:24px\">"
                       "<p id=\"dev-server-missing\">";
    html += dev_server_missing_text;
    html += "</p></body></html>";
    webkit_web_view_load_alternate_html(view, html.c_str(), failing_uri, nullptr);
    return TRUE;
}

}  // namespace quorvane_desktop_lib
