#pragma once
// What the window shows in place of its page once the page's process has
// ended more often than the page is loaded again (page_reloads.hpp): plain
// GTK, as no page can be shown, saying so and how to come back.

#include <gtk/gtk.h>

namespace quorvane_desktop_lib {

// The main screen's message line after the page was loaded again.
inline constexpr const char* page_reloaded_text = "页面进程意外退出，已重新加载。";
// The sentences of the notice in place of the page, one per line.
inline constexpr const char* page_lost_text =
    "页面进程反复意外退出，无法显示页面。\n请退出 Quorvane（关闭此窗口）后重新启动。";

// A new widget with the notice, centred on the page's dark background.
GtkWidget* page_lost_notice();

}  // namespace quorvane_desktop_lib
