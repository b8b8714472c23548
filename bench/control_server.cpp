// Requests per second and p50/p99 latency of the control server over
// loopback, one fresh connection per request as the command-line tool makes:
// GET /v1/projects with 50 projects and GET …/logs?tail=800 from a full page.
// The engine side answers from memory, so the figures are the server's own
// cost (accept, head queue, authentication, routing, JSON, write). The list
// is measured once more while another caller holds a connection whose
// request declared a 1 MB body and sent 10 bytes of it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "loopback_request.hpp"

#include "server/server.hpp"

namespace qs = quorvane_core::server;
namespace model = quorvane_core::model;
using quorvane_core::Result;

namespace {

// Answers only, unlike the tests' recording fake (testing/fake_operations.hpp):
// a record growing by one call per request would add its own cost to the figures.
class MemoryOps final : public quorvane_core::model::Operations {
public:
    // Builds all answers up front: 25 Node projects at even i, 25 Maven projects at odd i, and one
    // log page.
    MemoryOps() {
        for (int i = 0; i < 50; ++i) {
            model::ProjectView v;
            // 32 hex digits and the terminating NUL. The number is i + 1, so i = 0 gives 31 zeros
            // and a 1, the id in the log and start requests below, and i = 49 ends in 32 (hex for
            // 50).
            char id[33];
            std::snprintf(id, sizeof id, "%032x", i + 1);
            v.id = id;
            v.name = "service-" + std::to_string(i);
            v.path = "/home/dev/work/service-" + std::to_string(i);
            v.build_type = i % 2 ? model::BuildType::Maven : model::BuildType::Node;
            v.launcher = i % 2 ? "mvnw" : "npm";
            if (!(i % 2)) {
                v.scripts = {"dev", "build", "test"};
                v.script_commands = {{"build", "vite build"}, {"dev", "vite"}, {"test", "vitest"}};
                v.package_scripts = {"build"};
            }
            v.created_at = "2026-01-02T03:04:05+08:00";
            v.last_used_at = v.created_at;
            v.run.project_id = v.id;
            projects_.push_back(std::move(v));
        }
        // Sequence numbers run from 1 to 800 without gaps, and last_seq must name the last of
        // them.
        for (uint64_t s = 1; s <= 800; ++s)
            page_.lines.push_back(model::LogLine{s, "2026-01-02 03:04:05.678", "stdout", "INFO",
                                                 "2026-01-02 03:04:05.678  INFO 4242 --- [main] c.e.Service : "
                                                 "handled request number " + std::to_string(s) + " in 12 ms"});
        page_.last_seq = 800;
    }

    // The vector is copied for each call, so that copy is part of the measured request. The log
    // answer below ignores the query as well: it is the same 800 lines whatever tail is asked for,
    // which is why the benchmark asks for 800.
    Result<std::vector<model::ProjectView>> list_projects() override { return projects_; }
    Result<model::LogBatch> logs(Text, const model::LogQuery&) override {
        return page_;
    }

    // No benchmark here times the operations from this point on; they answer with empty or default
    // values and touch no shared state.
    Result<std::vector<model::GroupView>> list_groups() override { return {}; }
    Result<model::RunSnapshot> status(Text) override { return model::RunSnapshot{}; }
    Result<std::vector<model::RunConfig>> list_configs(Text) override { return {}; }
    Result<std::vector<std::string>> list_spring_profiles(Text) override { return {}; }
    Result<std::optional<model::ScriptRun>> script_run(Text) override { return std::nullopt; }
    Result<model::LogBatch> script_logs(Text, const model::LogQuery&) override {
        return model::LogBatch{};
    }
    Result<model::RunSnapshot> start(Text, OptText, OptText) override {
        return model::RunSnapshot{};
    }
    Result<model::RunSnapshot> restart(Text, OptText, OptText) override {
        return model::RunSnapshot{};
    }
    Result<model::RunSnapshot> stop(Text) override { return model::RunSnapshot{}; }
    Result<model::RunSnapshot> forget(Text) override { return model::RunSnapshot{}; }
    Result<model::ScriptRun> exec_script(Text, OptText, Text, OptText) override {
        return model::ScriptRun{};
    }
    Result<model::ScriptRun> cancel_script(Text) override { return model::ScriptRun{}; }
    Result<model::GroupActionResult> start_group(Text) override { return model::GroupActionResult{}; }
    Result<model::GroupActionResult> stop_group(Text) override { return model::GroupActionResult{}; }
    Result<model::GroupActionResult> restart_group(Text) override {
        return model::GroupActionResult{};
    }

private:
    // Filled by the constructor and only read afterwards, so calls from several threads need no
    // lock.
    std::vector<model::ProjectView> projects_;
    model::LogBatch page_;
};

using quorvane_bench::one_request;

// Owns the server and its private directory. If the start fails, server keeps its default value,
// whose empty stop_flag is what run() tests.
struct Fixture {
    std::filesystem::path dir;
    qs::IpcServer server;

    Fixture() {
        // Not const, because mkdtemp writes the chosen name over the X characters in place.
        std::string tmpl = (std::filesystem::temp_directory_path() / "qv-bench-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        auto s = qs::start_server_in(dir, std::make_shared<MemoryOps>());
        if (s) server = *s;
    }
    ~Fixture() {
        // The server has to stop before its directory goes. The error_code form keeps a failed
        // removal from throwing out of the destructor.
        server.stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Construction happens on the first call, which the benchmarks make before their timed loops. The
// library may call a benchmark function several times to settle the iteration count; those calls
// share this server too.
Fixture& fixture() {
    static Fixture fx;  // one server for the whole program
    return fx;
}

void run(benchmark::State& state, const std::string& target) {
    Fixture& fx = fixture();
    if (!fx.server.stop_flag) {
        state.SkipWithError("server did not start");
        return;
    }
    // Put together once, outside the loop. The token is the one this server instance holds, so the
    // request cannot be a constant.
    const std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                            fx.server.token + "\r\nConnection: close\r\n\r\n";
    std::vector<double> micros;
    // Room for 65,536 samples, so that the vector does not reallocate inside the loop until a run
    // exceeds that count.
    micros.reserve(1 << 16);
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The two clock readings enclose the request alone. Storing the sample falls outside the
        // percentiles, though still inside the library's own loop time.
        auto t0 = std::chrono::steady_clock::now();
        std::size_t n = one_request(fx.server.port, req);
        auto t1 = std::chrono::steady_clock::now();
        // A count of zero means the request failed; the run then ends without any counters, as a
        // partial sample would mislead.
        if (n == 0) {
            state.SkipWithError("request failed");
            return;
        }
        bytes += n;
        micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(micros.begin(), micros.end());
    // Takes the sorted sample at the truncated index: with 1000 samples p50 is index 499 (from
    // 499.5) and p99 is index 989 (from 989.01). The empty case is tested first because size() - 1
    // would wrap around.
    auto pct = [&](double p) { return micros.empty() ? 0.0 : micros[static_cast<std::size_t>(p * (micros.size() - 1))]; };
    state.counters["p50_us"] = pct(0.50);
    state.counters["p99_us"] = pct(0.99);
    // kIsRate divides the count by the elapsed time, which is wall time since the benchmarks are
    // registered with UseRealTime.
    state.counters["req_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_ListProjects50(benchmark::State& state) { run(state, "/v1/projects"); }
void BM_LogsTail800(benchmark::State& state) {
    run(state, "/v1/projects/00000000000000000000000000000001/logs?tail=800");
}

// A connection that has sent the head of a start with a 1 MB body and 10
// bytes of the body, then nothing; closed when the result goes.
struct StalledCaller {
    int fd = -1;
    // On any failure fd is left at -1, which the benchmark tests and the destructor skips.
    explicit StalledCaller(const Fixture& fx) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(fx.server.port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The text after the blank line is the 10 bytes of body, against a declared length of
        // 1,000,000, so the request stays incomplete for as long as the socket is open.
        const std::string head = "POST /v1/projects/00000000000000000000000000000001/start HTTP/1.1\r\n"
                                 "Host: 127.0.0.1\r\nAuthorization: Bearer " +
                                 fx.server.token + "\r\nContent-Length: 1000000\r\n\r\n{\"configId";
        // A short send counts as a failure too. MSG_NOSIGNAL turns a connection closed by the peer
        // into an error return instead of a SIGPIPE that would end the program.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
            ::close(fd);
            // Keeps the destructor from closing the same descriptor a second time.
            fd = -1;
        }
    }
    ~StalledCaller() {
        if (fd >= 0) ::close(fd);
    }
};

void BM_ListProjects50WhileACallerStalls(benchmark::State& state) {
    // fixture() runs first, so the server is up before the connection is made. The object lives
    // until the function returns and so holds the connection through all iterations of run().
    StalledCaller stalled(fixture());
    if (stalled.fd < 0) {
        state.SkipWithError("could not open the stalled connection");
        return;
    }
    run(state, "/v1/projects");
}

// Most of a request is spent waiting on the server's side; CPU time of this thread would leave
// that out and overstate the rate.
BENCHMARK(BM_ListProjects50)->UseRealTime();
BENCHMARK(BM_ListProjects50WhileACallerStalls)->UseRealTime();
BENCHMARK(BM_LogsTail800)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
