// quorvane-desktop: the desktop application. The window shell with its page,
// the run engine, the local control server and the updater.
//
// Start: the one-desktop lock is taken (a second start shows the running
// window and ends); the data folder is prepared before WebKit makes its own
// folder inside it; the hidden window is built; the setup step opens the
// state, publishes it, starts the updater's schedule, loads the page and
// shows the window. A refused opening is told in a dialog, then exit 101.
// Exit (window closed, WebDriver quit, the updater's install, SIGTERM, SIGINT
// or SIGHUP): the main loop ends, then the updater stops, the control server
// stops (its discovery file goes while still ours), the engine shuts down and
// its store closes (the database file whole, without its log); then the
// process ends without tearing down what detached threads still use.
// A lost display skips only the main loop's end.

#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "app_context.hpp"
#include "app_state.hpp"
#include "login.hpp"
#include "paths/paths.hpp"
#include "platform/limits.hpp"
#include "refusal_dialog.hpp"
#include "shell.hpp"
#include "shell_display_loss.hpp"
#include "single_instance.hpp"

namespace {

using namespace quorvane_desktop_lib;

struct App {
    std::shared_ptr<Shell> shell;
    int lock_fd = -1;  // handed to the updater's install script
    std::vector<std::string> argv;
    bool automation = false;
};

[[noreturn]] void finish(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

gboolean setup(gpointer data) {
    auto* app = static_cast<App*>(data);
    auto state = open_state(make_updater(app->lock_fd));
    if (!state) {
        report_refused_start(state.error(), !app->automation);
        finish(101);
    }
    if (launched_at_login(app->argv)) schedule_login_projects(**state);
    app->shell->publish(*state);
    (*state)->updater->schedule(app->shell);
    // The page's first calls then always find the state published.
    app->shell->load_page();
    app->shell->show();
    return G_SOURCE_REMOVE;
}

void shut_down(App& app) {
    if (const auto& state = app.shell->state()) close_state(*state);
    finish(app.shell->exit_code());
}

gboolean on_stop_signal(gpointer data) {
    static_cast<App*>(data)->shell->close_window();
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    // A peer that went away must only fail its own write.
    ::signal(SIGPIPE, SIG_IGN);
    // Before any thread: the window, the control server and every run's
    // pipes share one descriptor limit. Each child gets the limit back as
    // it was found.
    quorvane_core::platform::raise_descriptor_limit();
    // Before any thread: the updater's transfers need TLS. The readiness
    // probe then finds this process's copy of curl already initialised.
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // Before anything opens the database or starts a project: a second
    // start brings the running window to the front and ends.
    auto instance = claim_single_instance();
    if (!instance) finish(0);

    App app;
    app.argv.assign(argv, argv + argc);
    if (instance->lock) app.lock_fd = instance->lock->fd();

    // No arguments for GTK: the only one this program looks at is "--autostart".
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "启动 Quorvane 失败: cannot open the display\n");
        finish(101);
    }
    g_set_prgname("quorvane-desktop");
    g_set_application_name("Quorvane");

    const bool automation = automation_mode();
    app.automation = automation;
    if (!automation) {
        // The remote inspector would let any local process run script in the
        // page, and so every command, without the control token.
        ::unsetenv("WEBKIT_INSPECTOR_SERVER");
        ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    }

    // Before the view exists: WebKit makes its folder inside the data folder
    // at once, and a former data folder is only moved into place while the
    // new one is absent. A failure here shows again, with its text, when the
    // setup step opens the engine.
    (void)quorvane_core::paths::ensure_app_dir();
    app.shell = Shell::create(automation);

    g_unix_signal_add(SIGTERM, on_stop_signal, &app);
    g_unix_signal_add(SIGINT, on_stop_signal, &app);
    // Closing the terminal that started the program.
    g_unix_signal_add(SIGHUP, on_stop_signal, &app);
    on_display_lost(gdk_display_get_default(), [](void* a) {
        // Called from C inside Xlib: nothing may escape.
        try {
            shut_down(*static_cast<App*>(a));
        } catch (...) {
            finish(1);
        }
    }, &app);
    g_idle_add(setup, &app);
    gtk_main();
    shut_down(app);
}
