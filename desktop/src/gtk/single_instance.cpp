#include "single_instance.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app_context.hpp"
#include "error/error.hpp"
#include "instance_claim.hpp"
#include "paths/paths.hpp"

namespace quorvane_desktop_lib {

namespace {

constexpr const char* not_answering_text = "Quorvane 已在运行，但没有响应。";
constexpr const char* shown_text = "Quorvane 已在运行，已显示它的窗口。";
constexpr const char* waiting_for_end_text = "正在等待上一个 Quorvane 退出……";
constexpr const char* waiting_for_start_text = "正在等待 Quorvane 启动……";
constexpr const char* app_interface = "org.freedesktop.Application";
// A call to the bus itself; it answers at once unless it is hung.
constexpr int bus_call_ms = 5000;

// The lock is per data folder, the session bus per login: the name carries
// the data folder, so a desktop is asked to show itself only by a start that
// would have used its data (and desktops with other data folders on one bus,
// as the tests have them, never answer for each other). The folder's
// canonical form: a start that reaches it through a symbolic link or a
// "/./" finds the same desktop.
std::string bus_name(const std::filesystem::path& data_dir) {
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(data_dir, ec);
    if (ec) canonical = data_dir;
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : canonical.string()) h = (h ^ c) * 1099511628211ull;
    char tail[20];
    std::snprintf(tail, sizeof tail, "%016llx", static_cast<unsigned long long>(h));
    return std::string("app.quorvane.desktop.d") + tail;
}

// The object path GApplication gives the same name, so that an older
// desktop (a GApplication) is asked the same way.
std::string object_path(const std::string& name) {
    std::string p = "/" + name;
    std::replace(p.begin(), p.end(), '.', '/');
    return p;
}

GDBusConnection* session_bus() {
    // Shared with the keyring's calls; never closed here.
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (err) g_error_free(err);
    return bus;
}

// The program file a process runs, as the kernel names it; empty when it
// cannot be read.
std::string program_file(const std::string& proc_entry) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink(proc_entry, ec);
    return ec ? std::string() : p.string();
}

void present_windows() {
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w; w = w->next)
        if (gtk_widget_get_visible(GTK_WIDGET(w->data))) gtk_window_present(GTK_WINDOW(w->data));
    g_list_free(all);
}

// A request that needs a reply: the start ends with 0 only once the running
// desktop has handled it, and never waits longer than `budget`.
AskResult ask_to_show(GDBusConnection* bus, const std::string& name, std::chrono::milliseconds budget) {
    if (!bus) return AskResult::NoBus;
    GVariantBuilder data;
    g_variant_builder_init(&data, G_VARIANT_TYPE("a{sv}"));
    if (const char* id = g_getenv("DESKTOP_STARTUP_ID"))
        g_variant_builder_add(&data, "{sv}", "desktop-startup-id", g_variant_new_string(id));
    GError* err = nullptr;
    const int ms = static_cast<int>(std::clamp<long long>(budget.count(), 1, INT_MAX));
    GVariant* reply = g_dbus_connection_call_sync(bus, name.c_str(), object_path(name).c_str(), app_interface,
                                                  "Activate", g_variant_new("(a{sv})", &data), nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, ms, nullptr, &err);
    if (reply) {
        g_variant_unref(reply);
        return AskResult::Shown;
    }
    const bool timed_out = g_error_matches(err, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    g_error_free(err);
    return timed_out ? AskResult::NoAnswer : AskResult::NotThere;
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                    GDBusMethodInvocation* call, gpointer) {
    if (g_strcmp0(method, "Activate") == 0) {
        present_windows();
        g_dbus_method_invocation_return_value(call, nullptr);
        return;
    }
    g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s", method);
}

constexpr const char* app_introspection =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";

// Serves Activate on the name's object, kept for the life of the process,
// and requests the name: replacing a holder of it (only a desktop of this
// data folder, which no longer holds the lock, can be one) or else queued
// behind it until it goes. False without a bus or when the bus refuses.
bool own_name(GDBusConnection* bus, const std::string& name) {
    if (!bus) return false;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(app_introspection, nullptr);
    if (!node) return false;
    static const GDBusInterfaceVTable vtable{on_method_call, nullptr, nullptr, {}};
    guint object = g_dbus_connection_register_object(bus, object_path(name).c_str(), node->interfaces[0], &vtable,
                                                     nullptr, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    if (object == 0) return false;
    const guint32 allow_replacement = 1, replace_existing = 2;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), allow_replacement | replace_existing), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, bus_call_ms, nullptr, nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

}  // namespace

void SingleInstance::mark_running() const {
    if (lock) (void)lock->write_mark(LockState::Running);
}

void SingleInstance::still_stopping() const {
    if (lock) (void)lock->write_mark(LockState::Stopping);
}

void SingleInstance::begin_stopping() {
    if (lock) (void)lock->write_mark(LockState::Stopping);
    if (bus_name.empty()) return;
    if (GDBusConnection* bus = session_bus()) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
            g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, bus_call_ms, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        g_object_unref(bus);
    }
    bus_name.clear();
}

SingleInstance claim_single_instance(std::optional<int> handed_lock_fd) {
    SingleInstance si;
    // The folder first: the lock lives in it, and a former folder is moved
    // into place only while the new one is absent (so before WebKit makes
    // its own folder inside it).
    auto dir = quorvane_core::paths::ensure_app_dir();
    if (!dir) {
        si.refusal = dir.error().display();
        return si;
    }
    const std::string name = bus_name(*dir);
    GDBusConnection* bus = nullptr;
    bool looked_for_bus = false;
    // From a terminal a long wait is not silent; from a menu or at login
    // nobody reads it.
    Waiting waiting;
    if (::isatty(STDERR_FILENO))
        waiting = [](LockState s) {
            std::fprintf(stderr, "%s\n", s == LockState::Starting ? waiting_for_start_text : waiting_for_end_text);
            std::fflush(stderr);
        };
    Claim claim = claim_instance(
        *dir, handed_lock_fd,
        [&](std::chrono::milliseconds budget) {
            if (!looked_for_bus) {
                bus = session_bus();
                looked_for_bus = true;
            }
            return ask_to_show(bus, name, budget);
        },
        ClaimTimes{}, waiting);
    switch (claim.kind) {
        case Claim::Kind::Shown:
            si.kind = SingleInstance::Kind::Shown;
            si.holder = claim.holder;
            break;
        case Claim::Kind::NotAnswering: si.kind = SingleInstance::Kind::NotAnswering; break;
        case Claim::Kind::Failed:
            si.refusal = (*dir / instance_lock_name).string() + ": " +
                         quorvane_core::Error::io(claim.lock->error()).display();
            break;
        case Claim::Kind::Taken:
            si.lock.emplace(std::move(*claim.lock));
            if (!looked_for_bus) bus = session_bus();
            // Without a bus the window just cannot be brought back by a start.
            if (own_name(bus, name)) {
                si.bus_name = name;
                // Kept for the life of the process: the name goes with the
                // connection.
                bus = nullptr;
            }
            break;
    }
    if (bus) g_object_unref(bus);
    return si;
}

void report_shown(pid_t holder) {
    // The automation and a start from a menu keep their output as it was.
    if (!::isatty(STDERR_FILENO)) return;
    const std::string theirs = holder > 0 ? program_file("/proc/" + std::to_string(holder) + "/exe") : "";
    if (!theirs.empty() && theirs != program_file("/proc/self/exe"))
        std::fprintf(stderr, "Quorvane 已在运行（%s），已显示它的窗口；这个程序没有启动。\n", theirs.c_str());
    else
        std::fprintf(stderr, "%s\n", shown_text);
    std::fflush(stderr);
}

void report_not_answering() {
    std::fprintf(stderr, "%s\n", not_answering_text);
    std::fflush(stderr);
    // From a terminal the line is read; in test automation nobody would
    // close the dialog.
    if (::isatty(STDERR_FILENO) || automation_mode()) return;
    if (!gtk_init_check(nullptr, nullptr)) return;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                               not_answering_text);
    gtk_window_set_title(GTK_WINDOW(dialog), "Quorvane");
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace quorvane_desktop_lib
