// quorvane-test-host [--add DIR]... [--group NAME] [--ready-url URL]
//
// Opens the engine in the data directory of the environment with an in-memory
// secret store, adds each DIR as a project the way adding a folder in the
// window does, starts the control server and serves until SIGINT or SIGTERM;
// then stops the server and shuts the engine down as the application's exit
// does. --group NAME then creates the group NAME holding every project that
// was added, in the order of the --add options, so group commands have
// something to act on. --ready-url URL makes each added project's first run
// configuration wait for URL to answer (the HTTP readiness probe).

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "secrets/secret_store.hpp"
#include "server/engine_binding.hpp"

namespace {

using namespace quorvane_core;

void usage() { std::fputs("usage: quorvane-test-host [--add DIR]... [--group NAME] [--ready-url URL]\n", stderr); }

// Ends without running static destructors: the control thread is detached and
// run threads may outlive the shutdown deadline, so nothing may be torn down
// under them.
[[noreturn]] void finish(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

}  // namespace

int main(int argc, char** argv) {
    // Blocked before any thread exists, so every thread inherits the mask and
    // only sigwait below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // A client that went away must only fail its own write.
    ::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> dirs;
    std::optional<std::string> group;
    std::optional<std::string> ready_url;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--add" && i + 1 < argc) {
            dirs.emplace_back(argv[++i]);
        } else if (arg.starts_with("--add=")) {
            dirs.emplace_back(arg.substr(6));
        } else if (arg == "--group" && i + 1 < argc && !group) {
            group = argv[++i];
        } else if (arg.starts_with("--group=") && !group) {
            group = arg.substr(8);
        } else if (arg == "--ready-url" && i + 1 < argc && !ready_url) {
            ready_url = argv[++i];
        } else {
            usage();
            return 2;
        }
    }

    auto engine = engine::Engine::open(std::make_shared<secrets::MemorySecretStore>());
    if (!engine) {
        std::fprintf(stderr, "quorvane-test-host: %s\n", engine.error().display().c_str());
        finish(1);
    }
    std::vector<std::string> added_ids;
    for (const auto& dir : dirs) {
        auto added = (*engine)->add_project(dir);
        if (!added) std::fprintf(stderr, "quorvane-test-host: %s: %s\n", dir.c_str(), added.error().display().c_str());
        else added_ids.push_back(added->id);
    }
    if (ready_url) {
        for (const auto& id : added_ids) {
            auto configs = (*engine)->list_configs(id);
            Status saved = configs ? Status{} : Status{fail(configs.error())};
            if (configs && !configs->empty()) {
                model::RunConfig cfg = configs->front();
                cfg.ready_mode = "http";
                cfg.ready_url = *ready_url;
                if (auto s = (*engine)->save_config(std::move(cfg)); !s) saved = fail(s.error());
            }
            if (!saved) {
                std::fprintf(stderr, "quorvane-test-host: --ready-url: %s\n", saved.error().display().c_str());
                finish(1);
            }
        }
    }
    if (group) {
        // A group the tests rely on must exist: failing here beats a test
        // that later finds no group.
        auto g = (*engine)->create_group(*group);
        if (!g) {
            std::fprintf(stderr, "quorvane-test-host: --group: %s\n", g.error().display().c_str());
            finish(1);
        }
        for (const auto& id : added_ids) {
            auto m = (*engine)->add_group_member(g->id, id, std::nullopt);
            if (!m) {
                std::fprintf(stderr, "quorvane-test-host: --group: %s\n", m.error().display().c_str());
                finish(1);
            }
        }
    }

    auto server = server::start_server(*engine);
    if (!server) {
        std::fprintf(stderr, "quorvane-test-host: %s\n", server.error().display().c_str());
        finish(1);
    }
    std::printf("quorvane-test-host listening on 127.0.0.1:%u\n", static_cast<unsigned>(server->port));
    std::fflush(stdout);

    int sig = 0;
    while (sigwait(&stop_signals, &sig) != 0) {
    }

    server->stop();
    (*engine)->shutdown();
    finish(0);
}
