/*
 * Runs the autostart projects off the calling thread and reports on them through two objects held
 * in AppState: an atomic running flag and a mutex-guarded list of texts.
 */
#include "login.hpp"

#include <algorithm>

#include "process/thread.hpp"

namespace quorvane_desktop_lib {

bool launched_at_login(const std::vector<std::string>& argv) {
    return std::ranges::find(argv, "--autostart") != argv.end();
}

void schedule_login_projects(const AppState& state, LoginOperation op, ThreadStarter start) {
    // The thread's body captures these two handles rather than `state`, a reference it may
    // outlive.
    auto running = state.login_running;
    auto errors = state.login_errors;
    // Set before the thread exists; set later, it could overwrite a quick operation's clear and
    // leave pending true.
    running->store(true);
    bool started = start("quorvane-login", [running, errors, op = std::move(op)] {
        // Cleared on every way out, a throwing operation included; the
        // texts are stored first so an answer with pending false has them.
        struct ClearFlag {
            std::atomic<bool>& flag;
            ~ClearFlag() { flag.store(false); }
        } clear{*running};
        // Runs before the mutex is taken, so a slow start does not block login_autostart_result.
        auto texts = op();
        std::lock_guard lock(errors->mu);
        errors->texts = std::move(texts);
    });
    if (!started) {
        {
            std::lock_guard lock(errors->mu);
            errors->texts = {"无法开始开机自启"};
        }
        // No body will run its ClearFlag, so the flag is cleared here.
        running->store(false);
    }
}

void schedule_login_projects(const AppState& state) {
    auto engine = state.engine;
    schedule_login_projects(
        state, [engine] { return engine->start_autostart_projects(); },
        [](std::string name, std::function<void()> body) {
            return quorvane_core::process::start_detached(std::move(name), std::move(body));
        });
}

quorvane_core::text::Json login_autostart_result(const AppState& state) {
    // In the reverse order, a run finishing in between would give pending false with the old list.
    bool pending = state.login_running->load();
    std::vector<std::string> texts;
    {
        std::lock_guard lock(state.login_errors->mu);
        texts = state.login_errors->texts;
    }
    return quorvane_core::text::Json{{"pending", pending}, {"errors", texts}};
}

}  // namespace quorvane_desktop_lib
