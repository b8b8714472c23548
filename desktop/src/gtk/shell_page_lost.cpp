/*
 * Builds the widget that stands in for the page: a centred, wrapping label in a box that paints
 * the background behind it.
 */
#include "shell_page_lost.hpp"

namespace quorvane_desktop_lib {

// The box is returned unshown and with a floating reference, which the container it is added to
// takes over.
GtkWidget* page_lost_notice() {
    GtkWidget* label = gtk_label_new(page_lost_text);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_widget_set_halign(label, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
    gtk_widget_set_name(label, "qv-page-lost");

    // The page's own colours and size, so that the window does not change
    // its look more than it must.
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "#qv-page-lost-box { background-color: #1f1f1f; }"
                                    "#qv-page-lost { color: #d4d4d4; font-size: 16px; }",
                                    -1, nullptr);
    GtkWidget* box = gtk_event_box_new();
    gtk_widget_set_name(box, "qv-page-lost-box");
    gtk_container_add(GTK_CONTAINER(box), label);
    // A provider added to a style context applies to that widget alone, not its children, so both
    // need it.
    for (GtkWidget* w : {box, label})
        gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // Both style contexts hold their own reference by now.
    g_object_unref(css);
    return box;
}

}  // namespace quorvane_desktop_lib
