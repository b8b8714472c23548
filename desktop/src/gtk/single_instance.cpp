#include "single_instance.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "paths/paths.hpp"

namespace quorvane_desktop_lib {

namespace {

// The lock is per data folder, the session bus per login: the name carries
// the data folder, so a desktop is asked to show itself only by a start that
// would have used its data (and desktops with other data folders on one bus,
// as the tests have them, never answer for each other).
std::string bus_name(const std::filesystem::path& data_dir) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : data_dir.string()) h = (h ^ c) * 1099511628211ull;
    char tail[20];
    std::snprintf(tail, sizeof tail, "%016llx", static_cast<unsigned long long>(h));
    return std::string("app.quorvane.desktop.d") + tail;
}

void present_windows(GApplication*, gpointer) {
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w; w = w->next)
        if (gtk_widget_get_visible(GTK_WIDGET(w->data))) gtk_window_present(GTK_WINDOW(w->data));
    g_list_free(all);
}

// The running desktop registers its name right after it takes the lock; a
// second start at the same moment may ask before that, so it asks again for
// a little while. Never fatal: without a bus the window just stays where it is.
void ask_running_to_show(const std::string& name) {
    for (int attempt = 0; attempt < 30; ++attempt) {
        GApplication* app = g_application_new(name.c_str(), G_APPLICATION_IS_LAUNCHER);
        bool asked = false;
        if (g_application_register(app, nullptr, nullptr) && g_application_get_is_remote(app)) {
            g_application_activate(app);
            if (GDBusConnection* bus = g_application_get_dbus_connection(app))
                g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            asked = true;
        }
        g_object_unref(app);
        if (asked || !g_getenv("DBUS_SESSION_BUS_ADDRESS")) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void register_as_running(const std::string& name) {
    // Kept for the life of the process: the name goes with it.
    GApplication* app = g_application_new(name.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "activate", G_CALLBACK(present_windows), nullptr);
    if (!g_application_register(app, nullptr, nullptr)) g_object_unref(app);
}

}  // namespace

std::optional<SingleInstance> claim_single_instance() {
    auto dir = quorvane_core::paths::ensure_app_dir();
    if (!dir) return SingleInstance{};
    InstanceLock lock = InstanceLock::take(*dir);
    if (lock.outcome() == InstanceLock::Outcome::HeldElse) {
        ask_running_to_show(bus_name(*dir));
        return std::nullopt;
    }
    if (lock.outcome() == InstanceLock::Outcome::Taken) register_as_running(bus_name(*dir));
    return SingleInstance{std::move(lock)};
}

}  // namespace quorvane_desktop_lib
