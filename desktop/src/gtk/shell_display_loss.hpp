#pragma once
// Losing the display (the X connection closes, at the end of a session for
// example). GDK's own handler ends the process on the spot with status 1,
// which would leave the runs going and server.json behind; the program's
// shut-down runs instead.

#include <gtk/gtk.h>

namespace quorvane_desktop_lib {

// After gtk_init: when the X connection of `display` breaks, `lost(data)`
// runs on the thread that noticed, inside Xlib, which cannot go on with a
// dead connection: `lost` must end the process and must not touch GTK. On
// any other backend nothing changes.
void on_display_lost(GdkDisplay* display, void (*lost)(void* data), void* data);

}  // namespace quorvane_desktop_lib
