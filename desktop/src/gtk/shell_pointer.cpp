#include "shell_pointer.hpp"

namespace quorvane_desktop_lib {

bool pointer_button_held(GtkWidget* widget, guint button) {
    if (!widget || button < 1 || button > 5) return false;
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!window || !pointer) return false;
    // Asked of the display, not taken from the events seen so far: the
    // release may not have reached this program yet.
    GdkModifierType mask{};
    gdk_device_get_state(pointer, window, nullptr, &mask);
    return (mask & (GDK_BUTTON1_MASK << (button - 1))) != 0;
}

}  // namespace quorvane_desktop_lib
