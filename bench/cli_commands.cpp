// Wall time of one `quorvane` command against the test host (the real engine
// and control server, without a window) serving 50 projects: process start,
// discovery file, one or two requests, output. The same list from a server
// that answers at once shows the tool's own part.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "platform/spawn.hpp"
#include "sample_projects.hpp"
#include "testing/http_server.hpp"

namespace {

namespace fs = std::filesystem;
namespace platform = quorvane_core::platform;

fs::path build_dir() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

// 50 project folders, half Maven with Spring Boot, half Node, and the host
// serving them from a private data directory.
struct Host {
    fs::path home;
    pid_t pid = 0;
    bool ok = false;

    Host() {
        char tmpl[] = "/tmp/qv-bench-XXXXXX";
        home = ::mkdtemp(tmpl);
        fs::create_directories(home / "data");
        platform::SpawnOptions o;
        o.program = (build_dir() / "testhost" / "quorvane-test-host").string();
        for (int i = 0; i < 50; ++i) {
            fs::path dir = home / "src" / ("project-" + std::to_string(i));
            fs::create_directories(dir);
            if (i % 2) {
                std::ofstream(dir / "package.json")
                    << R"({"name":"project-)" << i << R"(","version":"1.0.0","scripts":{"dev":"node s.js","build":"node b.js"}})";
            } else {
                std::ofstream(dir / "pom.xml")
                    << "<project><parent><groupId>org.springframework.boot</groupId>"
                       "<artifactId>spring-boot-starter-parent</artifactId><version>3.2.0</version></parent>"
                       "<artifactId>project-" << i << "</artifactId><version>1.0.0</version></project>";
            }
            o.args.push_back("--add");
            o.args.push_back(dir.string());
        }
        o.env = {{"HOME", home.string()}, {"XDG_DATA_HOME", (home / "data").string()}};
        o.out = platform::Stdio::Pipe;
        auto child = platform::spawn(o);
        if (!child) return;
        pid = child->pid;
        // The host says it listens once the server has written its discovery file.
        std::string seen;
        char buf[256];
        ssize_t n;
        while (seen.find('\n') == std::string::npos && (n = ::read(child->out.fd, buf, sizeof buf)) > 0)
            seen.append(buf, static_cast<std::size_t>(n));
        child->out.reset();
        ok = seen.starts_with("quorvane-test-host listening");
    }
    ~Host() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            (void)platform::wait_child(pid);
        }
        fs::remove_all(home);
    }
};

void run(benchmark::State& state, const std::string& program, std::vector<std::string> args,
         const fs::path* home) {
    platform::SpawnOptions o;
    o.program = program;
    o.args = std::move(args);
    if (home) o.env = {{"HOME", home->string()}, {"XDG_DATA_HOME", (*home / "data").string()}};
    o.out = platform::Stdio::Pipe;
    for (auto _ : state) {
        auto r = platform::run_capture(o);
        if (!r || r->status.code != 0) {
            state.SkipWithError((program + " failed").c_str());
            return;
        }
        benchmark::DoNotOptimize(r->out);
    }
}

void run_quorvane(benchmark::State& state, std::vector<std::string> args) {
    Host host;
    if (!host.ok) {
        state.SkipWithError("the test host did not start");
        return;
    }
    run(state, (build_dir() / "cli" / "quorvane").string(), std::move(args), &host.home);
}

void BM_StatusOfOneProject(benchmark::State& state) { run_quorvane(state, {"status", "--project", "project-42"}); }
void BM_ProjectListJson(benchmark::State& state) { run_quorvane(state, {"project", "list", "--json"}); }
void BM_Version(benchmark::State& state) { run_quorvane(state, {"--version"}); }

void BM_ProjectListJsonInstantAnswer(benchmark::State& state) {
    namespace fake = quorvane_core::testing::fake;
    const std::string answer = fake::answer(200, qv_bench::project_list_answer());
    fake::FakeServer server([&](const fake::Request&) { return answer; });
    char tmpl[] = "/tmp/qv-bench-XXXXXX";
    fs::path home = ::mkdtemp(tmpl);
    fs::create_directories(home / "data" / "app.quorvane.desktop");
    std::ofstream(home / "data" / "app.quorvane.desktop" / "server.json")
        << R"({"port":)" << server.port() << R"(,"token":")" << std::string(64, 'a') << R"("})";
    run(state, (build_dir() / "cli" / "quorvane").string(), {"project", "list", "--json"}, &home);
    fs::remove_all(home);
}
// For scale: Debian's own curl program, which loads the same libcurl and
// its dependencies, doing nothing but print its version.
void BM_ReferenceCurlVersion(benchmark::State& state) {
    if (!fs::exists("/usr/bin/curl")) {
        state.SkipWithError("no /usr/bin/curl");
        return;
    }
    run(state, "/usr/bin/curl", {"--version"}, nullptr);
}

BENCHMARK(BM_StatusOfOneProject)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProjectListJson)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Version)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProjectListJsonInstantAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceCurlVersion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
