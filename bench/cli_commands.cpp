// Wall time of one `quorvane` command against the control server with 50
// projects: process start, discovery file, one or two requests, output.
// The server is the real one (routes, envelope, token) over in-memory engine
// operations, so only the tool and the protocol are measured.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "platform/spawn.hpp"
#include "server/server.hpp"

namespace {

namespace fs = std::filesystem;
namespace model = quorvane_core::model;
using quorvane_core::Error;
using quorvane_core::fail;
using quorvane_core::Result;

class FiftyProjects : public quorvane_core::server::EngineOps {
public:
    FiftyProjects() {
        for (int i = 0; i < 50; ++i) {
            model::ProjectView p;
            char id[33];
            std::snprintf(id, sizeof id, "%032x", i + 1);
            p.id = id;
            p.name = "project-" + std::to_string(i);
            p.path = "/home/dev/src/" + p.name;
            p.build_type = model::BuildType::Maven;
            p.spring_boot = true;
            p.launcher = "mvn";
            p.run.project_id = p.id;
            p.run.status = i % 3 ? model::RunStatus::Idle : model::RunStatus::Running;
            if (p.run.status == model::RunStatus::Running) p.run.pid = 1000 + i;
            projects.push_back(p);
        }
    }
    std::vector<model::ProjectView> projects;

    Result<std::vector<model::ProjectView>> list_projects() override { return projects; }
    Result<model::RunSnapshot> status(const std::string& id) override {
        for (const auto& p : projects)
            if (p.id == id) return p.run;
        return fail(Error::not_found());
    }
    Result<std::vector<model::GroupView>> list_groups() override { return std::vector<model::GroupView>{}; }
    Result<model::LogBatch> logs(const std::string&, uint64_t, uint64_t, const std::optional<std::string>&,
                                 const std::optional<std::string>&) override { return model::LogBatch{}; }
    Result<std::vector<model::RunConfig>> list_configs(const std::string&) override { return no(); }
    Result<std::vector<std::string>> list_spring_profiles(const std::string&) override { return no(); }
    Result<std::optional<model::ScriptRun>> script_run(const std::string&) override { return no(); }
    Result<model::LogBatch> script_logs(const std::string&, uint64_t, uint64_t, const std::optional<std::string>&,
                                        const std::optional<std::string>&) override { return no(); }
    Result<model::RunSnapshot> start(const std::string&, const std::optional<std::string>&,
                                     const std::optional<std::string>&) override { return no(); }
    Result<model::RunSnapshot> restart(const std::string&, const std::optional<std::string>&,
                                       const std::optional<std::string>&) override { return no(); }
    Result<model::RunSnapshot> stop(const std::string&) override { return no(); }
    Result<model::RunSnapshot> forget(const std::string&) override { return no(); }
    Result<model::ScriptRun> exec_script(const std::string&, const std::optional<std::string>&, const std::string&,
                                         const std::optional<std::string>&) override { return no(); }
    Result<model::ScriptRun> cancel_script(const std::string&) override { return no(); }
    Result<model::GroupActionResult> start_group(const std::string&) override { return no(); }
    Result<model::GroupActionResult> stop_group(const std::string&) override { return no(); }
    Result<model::GroupActionResult> restart_group(const std::string&) override { return no(); }

private:
    static std::unexpected<Error> no() { return fail(Error::invalid("not in this benchmark")); }
};

// The program beside this benchmark in the build tree.
std::string program_path() {
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "cli" / "quorvane").string();
}

struct Desktop {
    fs::path home;
    quorvane_core::server::IpcServer server;
    bool ok = false;

    Desktop() {
        char tmpl[] = "/tmp/qv-bench-XXXXXX";
        home = ::mkdtemp(tmpl);
        fs::path app = home / "data" / "app.quorvane.desktop";
        fs::create_directories(app);
        auto s = quorvane_core::server::start_server_in(app, std::make_shared<FiftyProjects>());
        ok = s.has_value();
        if (ok) server = *s;
    }
    ~Desktop() {
        if (ok) server.stop();
        fs::remove_all(home);
    }
};

void run_command(benchmark::State& state, std::vector<std::string> args) {
    Desktop desk;
    if (!desk.ok) {
        state.SkipWithError("control server did not start");
        return;
    }
    quorvane_core::platform::SpawnOptions o;
    o.program = program_path();
    o.args = std::move(args);
    o.env = {{"HOME", desk.home.string()}, {"XDG_DATA_HOME", (desk.home / "data").string()}};
    o.out = quorvane_core::platform::Stdio::Pipe;
    for (auto _ : state) {
        auto r = quorvane_core::platform::run_capture(o);
        if (!r || r->status.code != 0) {
            state.SkipWithError("quorvane failed");
            return;
        }
        benchmark::DoNotOptimize(r->out);
    }
}

void BM_StatusOfOneProject(benchmark::State& state) { run_command(state, {"status", "--project", "project-42"}); }
void BM_ProjectListJson(benchmark::State& state) { run_command(state, {"project", "list", "--json"}); }
void BM_Version(benchmark::State& state) { run_command(state, {"--version"}); }

BENCHMARK(BM_StatusOfOneProject)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProjectListJson)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Version)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
