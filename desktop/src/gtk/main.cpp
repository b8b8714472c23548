// quorvane-desktop: the desktop application. The window shell with its page,
// the run engine, the local control server and the updater.
//
// Start: under nohup as a background job the program first leaves the job's
// process group (WebKit's helpers are to outlive the terminal's hang-up as it
// does); the data folder is prepared (before WebKit makes its own folder
// inside it) and the one-desktop lock in it is taken or handed down (a second
// start waits for a desktop that is ending or still starting, or shows the
// running window, says so on a terminal, and ends); the hidden window is
// built; the setup step opens the state, publishes it, starts the updater's
// schedule, loads the page, shows the window and marks the lock "running". A
// refused opening is told in a dialog, then exit 101.
// Exit (window closed, WebDriver quit, the updater's install, SIGTERM, SIGINT
// or SIGHUP, unless started with SIGHUP ignored as by nohup): the main loop
// ends, the lock is marked "stopping" and the session-bus name given up, then
// the updater stops, the control server stops (its discovery file goes while
// still ours), the engine shuts down (the mark written again after each run
// it stopped and when it returns) and its store closes (the database file
// whole, without its log); then the process ends without tearing down what
// detached threads still use.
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
#include "hangup_group.hpp"
#include "login.hpp"
#include "platform/limits.hpp"
#include "refusal_dialog.hpp"
#include "shell.hpp"
#include "shell_display_loss.hpp"
#include "single_instance.hpp"

namespace {

using namespace quorvane_desktop_lib;

struct App {
    std::shared_ptr<Shell> shell;
    std::vector<std::string> argv;
    bool automation = false;
    // The refused start-up's dialog is up: a stop signal ends the program
    // as the dialog's button would, instead of waiting for a click.
    bool refusing = false;
    SingleInstance* instance = nullptr;
};

[[noreturn]] void finish(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

gboolean setup(gpointer data) {
    auto* app = static_cast<App*>(data);
    // Never an engine without the lock: a second one would start the login
    // projects again.
    if (!app->instance->refusal.empty()) {
        app->refusing = true;
        report_refused_start(app->instance->refusal, !app->automation);
        finish(101);
    }
    // The install hands this lock to its script and on to the new version.
    auto state = open_state(make_updater(app->instance->lock ? app->instance->lock->fd() : -1));
    if (!state) {
        app->refusing = true;
        report_refused_start(state.error(), !app->automation);
        finish(101);
    }
    if (launched_at_login(app->argv)) schedule_login_projects(**state);
    app->shell->publish(*state);
    (*state)->updater->schedule(app->shell);
    // The page's first calls then always find the state published.
    app->shell->load_page();
    app->shell->show();
    app->instance->mark_running();
    return G_SOURCE_REMOVE;
}

void shut_down(App& app) {
    app.instance->begin_stopping();
    if (const auto& state = app.shell->state()) close_state(*state, [&app] { app.instance->still_stopping(); });
    finish(app.shell->exit_code());
}

gboolean on_stop_signal(gpointer data) {
    auto* app = static_cast<App*>(data);
    if (app->refusing) finish(101);
    app->shell->close_window();
    return G_SOURCE_CONTINUE;
}

// Whether this program was started with the signal ignored (nohup does so
// for SIGHUP). Children get default dispositions all the same: spawn resets them.
bool started_ignoring(int sig) {
    struct sigaction now {};
    return ::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything installs a handler: an inherited "ignore" is kept.
    const bool keep_hangup_ignored = started_ignoring(SIGHUP);
    // Before any thread or child: WebKit's helpers are to outlive the
    // terminal's hang-up as this program does.
    if (keep_hangup_ignored) {
        if (auto moved = leave_hangup_group(); !moved)
            std::fprintf(stderr, "quorvane-desktop: cannot leave the terminal's process group: %s\n",
                         moved.error().display().c_str());
    }
    // Before any thread, as it changes the environment: the lock the update
    // script hands down is this program's alone, never a project's.
    const auto handed_lock = take_handed_lock_fd();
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
    SingleInstance instance = claim_single_instance(handed_lock);
    if (instance.kind == SingleInstance::Kind::Shown) {
        report_shown(instance.holder);
        finish(0);
    }
    if (instance.kind == SingleInstance::Kind::NotAnswering) {
        report_not_answering();
        finish(1);
    }

    App app;
    app.argv.assign(argv, argv + argc);
    app.instance = &instance;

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

    app.shell = Shell::create(automation);

    g_unix_signal_add(SIGTERM, on_stop_signal, &app);
    g_unix_signal_add(SIGINT, on_stop_signal, &app);
    // Closing the terminal that started the program, unless it was started
    // to outlive that terminal (`nohup quorvane-desktop &`), runs included.
    if (!keep_hangup_ignored) g_unix_signal_add(SIGHUP, on_stop_signal, &app);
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
