#pragma once
// The pointer's buttons as the display sees them now.

#include <gtk/gtk.h>

namespace quorvane_desktop_lib {

// True while `button` (1 = primary) is held down over the display of
// `widget`. A move started for a press whose button is already up would
// leave the window following the pointer until the next click.
bool pointer_button_held(GtkWidget* widget, guint button);

}  // namespace quorvane_desktop_lib
