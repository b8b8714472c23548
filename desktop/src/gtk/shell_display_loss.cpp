#include "shell_display_loss.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

namespace quorvane_desktop_lib {

namespace {

struct Lost {
    void (*fn)(void*);
    void* data;
};

#ifdef GDK_WINDOWING_X11
// Replaces GDK's handler, which calls _exit(1); returning hands the display
// to its exit handler below.
int report(Display* dpy) {
    int e = errno;
    std::fprintf(stderr, "quorvane-desktop: lost the connection to the display %s (%s); shutting down\n",
                 dpy ? DisplayString(dpy) : "", std::strerror(e));
    return 0;
}

void exit_handler(Display*, void* data) {
    auto* lost = static_cast<Lost*>(data);
    lost->fn(lost->data);
}
#endif

}  // namespace

void on_display_lost(GdkDisplay* display, void (*lost)(void* data), void* data) {
#ifdef GDK_WINDOWING_X11
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    // Lives as long as the display, that is until the process ends.
    auto* l = new Lost{lost, data};
    XSetIOErrorHandler(report);
    XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(display), exit_handler, l);
#else
    (void)display;
    (void)lost;
    (void)data;
#endif
}

}  // namespace quorvane_desktop_lib
