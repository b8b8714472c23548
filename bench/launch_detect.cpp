// What the project list pays on every poll (launcher and scripts of a Node
// project, read afresh each time), a whole detection, and planning a Node run
// through a managed nvm runtime.

#include <benchmark/benchmark.h>

#include <string>

#include "detect/detection.hpp"
#include "detect/package_json.hpp"
#include "testing/temp_tree.hpp"
#include "launch/launch_plan.hpp"
#include "version/version.hpp"

using namespace quorvane_core;
using testing::TempTree;

namespace {

// Writes `scripts` numbered entries and then a fixed "dev" entry, so manifest(50, 0) holds 51
// scripts. The fixed entry has no trailing comma, which keeps the JSON valid even for a count of
// 0. `padding` lengthens the description alone, making the file bigger without adding scripts.
std::string manifest(int scripts, std::size_t padding) {
    std::string s = "{\n  \"name\": \"bench\",\n  \"version\": \"1.2.3\",\n  \"scripts\": {\n";
    for (int i = 0; i < scripts; ++i)
        s += "    \"script" + std::to_string(i) + "\": \"vite build --mode m" + std::to_string(i) + "\",\n";
    s += "    \"dev\": \"vite\"\n  },\n  \"description\": \"" + std::string(padding, 'x') + "\"\n}\n";
    return s;
}

void BM_ViewOfNodeProject(benchmark::State& state) {
    TempTree t;
    t.write("package.json", manifest(50, static_cast<std::size_t>(state.range(0))));
    t.write("pnpm-lock.yaml", "");
    for (auto _ : state) {
        auto launcher = detect::launcher_name(t.root(), model::BuildType::Node);
        auto scripts = detect::package_script_bodies(t.root());
        // Keeps the compiler from dropping calls whose results are otherwise unused.
        benchmark::DoNotOptimize(launcher);
        benchmark::DoNotOptimize(scripts);
    }
}
BENCHMARK(BM_ViewOfNodeProject)->Arg(0)->Arg(1'900'000)->Unit(benchmark::kMicrosecond);

void BM_DetectJarFolder(benchmark::State& state) {
    TempTree t;
    // The files are made before the timed loop and are empty; 1000 gives lib0.jar to lib999.jar.
    for (int i = 0; i < state.range(0); ++i) t.write("lib" + std::to_string(i) + ".jar", "");
    for (auto _ : state) benchmark::DoNotOptimize(detect::detect_project(t.root()));
}
BENCHMARK(BM_DetectJarFolder)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_PlanNodeRunWithNvm(benchmark::State& state) {
    TempTree t;
    node_runtime::HostEnv host;
    host.home = t.dir("home");
    for (int i = 0; i < 30; ++i)
        t.link("home/.nvm/versions/node/v" + std::to_string(i) + ".0.0/bin/node", "/usr/bin/node");
    t.write("home/.nvm/alias/default", "lts/*\n");
    t.write("home/.nvm/alias/lts/*", "lts/iron\n");
    t.write("home/.nvm/alias/lts/iron", "v20\n");
    t.write("proj/package.json", manifest(20, 0));
    auto cfg = model::RunConfig::new_default("p", "");
    // Must name a script the manifest holds; "dev" is there whatever count is passed.
    cfg.script = "dev";
    for (auto _ : state) {
        auto plan = launch::plan_launch(t / "proj", model::BuildType::Node, false, cfg, {}, "/nonexistent", host);
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_PlanNodeRunWithNvm)->Unit(benchmark::kMicrosecond);

void BM_InspectVersion(benchmark::State& state) {
    TempTree t;
    t.write("package.json", manifest(50, 0));
    // The version here is a path, relative to src-tauri, to the package.json written above, which
    // carries 1.2.3 like Cargo.toml.
    t.write("src-tauri/tauri.conf.json", "{\"version\":\"../package.json\"}");
    t.write("src-tauri/Cargo.toml", "[package]\nname = \"x\"\nversion = \"1.2.3\"\n");
    for (auto _ : state) benchmark::DoNotOptimize(version::inspect(t.root()));
}
BENCHMARK(BM_InspectVersion)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
