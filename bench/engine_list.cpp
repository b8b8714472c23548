// The project list as the page and the command-line tool pay for it: a real
// engine on a real SQLite file with 50 projects (half Node with a manifest of
// scripts, half Maven), none running. Measured in the engine, with the text
// both front ends send (the JSON of the list, written as they write it), and
// over the control server on a fresh connection per request.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "loopback_request.hpp"

#include "engine/engine.hpp"
#include "model/json.hpp"
#include "secrets/secret_store.hpp"
#include "server/engine_binding.hpp"
#include "testing/temp_tree.hpp"

using namespace quorvane_core;

namespace {

constexpr int project_count = 50;

struct Fleet {
    testing::TempTree tree;
    std::shared_ptr<engine::Engine> engine;
    server::IpcServer server;
    bool ok = false;

    Fleet() {
        std::signal(SIGPIPE, SIG_IGN);
        for (int i = 0; i < project_count; ++i) {
            std::string dir = "work/service-" + std::to_string(i);
            if (i % 2 == 0) {
                tree.write(dir + "/package.json",
                           "{\n  \"name\": \"service-" + std::to_string(i) +
                               "\",\n  \"version\": \"1.0.0\",\n  \"scripts\": {\n"
                               "    \"dev\": \"vite --port 51" + std::to_string(10 + i) +
                               "\",\n    \"build\": \"tsc -b && vite build\",\n    \"test\": \"vitest run\"\n  }\n}\n");
                tree.write(dir + "/package-lock.json", "{}\n");
            } else {
                tree.write(dir + "/pom.xml",
                           "<project><modelVersion>4.0.0</modelVersion><groupId>dev</groupId>"
                           "<artifactId>service</artifactId><version>1</version></project>\n");
            }
        }
        auto e = engine::Engine::open_at(tree / "data/quorvane.db", std::make_shared<secrets::MemorySecretStore>());
        if (!e) return;
        engine = *e;
        for (int i = 0; i < project_count; ++i)
            if (!engine->add_project((tree / ("work/service-" + std::to_string(i))).string())) return;
        auto s = server::start_server_in(tree / "data", engine);
        if (!s) return;
        server = *s;
        // Manifests written within the last second are read again on every
        // list (their time stamp could still hide a change): measure the
        // steady state.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        (void)engine->list_projects();
        ok = true;
    }
    ~Fleet() {
        if (server.stop_flag) server.stop();
        if (engine) engine->shutdown();
    }
};

Fleet& fleet() {
    static Fleet f;  // one engine for the whole program
    return f;
}

void report(benchmark::State& state, std::vector<double>& micros) {
    std::sort(micros.begin(), micros.end());
    auto pct = [&](double p) { return micros.empty() ? 0.0 : micros[static_cast<std::size_t>(p * (micros.size() - 1))]; };
    state.counters["p50_us"] = pct(0.50);
    state.counters["p99_us"] = pct(0.99);
}

template <class F>
void timed(benchmark::State& state, F&& f) {
    if (!fleet().ok) {
        state.SkipWithError("engine or server did not start");
        return;
    }
    std::vector<double> micros;
    micros.reserve(1 << 16);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!f()) {
            state.SkipWithError("call failed");
            return;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    report(state, micros);
}

void BM_EngineListProjects50(benchmark::State& state) {
    timed(state, [] {
        auto r = fleet().engine->list_projects();
        benchmark::DoNotOptimize(r);
        return r.has_value();
    });
}

void BM_EngineListProjects50AsText(benchmark::State& state) {
    timed(state, [] {
        auto r = fleet().engine->list_projects();
        if (!r) return false;
        std::string out = model::to_json_text(*r);
        benchmark::DoNotOptimize(out);
        return true;
    });
}

using quorvane_bench::one_request;

void BM_ServerListProjects50(benchmark::State& state) {
    const std::string req = "GET /v1/projects HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                            fleet().server.token + "\r\nConnection: close\r\n\r\n";
    timed(state, [&] { return one_request(fleet().server.port, req) > 0; });
}

BENCHMARK(BM_EngineListProjects50)->UseRealTime();
BENCHMARK(BM_EngineListProjects50AsText)->UseRealTime();
BENCHMARK(BM_ServerListProjects50)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
