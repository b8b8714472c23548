/*
 * Reports a refused start on standard error first, then optionally in a parentless dialog that
 * blocks the caller.
 */
#include "refusal_dialog.hpp"

#include <gtk/gtk.h>

#include <cstdio>

namespace quorvane_desktop_lib {

void report_refused_start(const std::string& text, bool with_window) {
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", text.c_str());
    std::fflush(stderr);
    if (!with_window) return;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                               "启动 Quorvane 失败");
    // Passed through "%s" because a percent sign in the text would otherwise be read as a format
    // directive.
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Quorvane");
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // Spins a nested main loop, so on_stop_signal can end the process from inside this call.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace quorvane_desktop_lib
