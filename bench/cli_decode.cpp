// The command-line tool's own work on a status answer, without the process
// start and the request: the 50-project list as the control server sends it,
// checked, read into records (directly, and through a parsed JSON value as
// answers beyond the plain form are) and printed again (--json and text).
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "client/direct.hpp"
#include "client/document.hpp"
#include "client/read.hpp"
#include "model/json.hpp"
#include "output.hpp"

namespace {

namespace model = quorvane_core::model;
namespace client = quorvane_core::client;
namespace text = quorvane_core::text;

// Fifty running Node projects shaped like the ones the host lists.
std::string list_answer() {
    std::vector<model::ProjectView> list;
    for (int i = 0; i < 50; ++i) {
        model::ProjectView p;
        std::string n = std::to_string(i);
        p.id = std::string(30, 'a') + (n.size() < 2 ? "0" + n : n);
        p.name = "p-" + n;
        p.path = "/tmp/qv-peers-k2j3h4/src-" + n + "/p-" + n;
        p.build_type = model::BuildType::Node;
        p.launcher = "npm";
        p.scripts = {"dev"};
        p.script_commands = {{"dev", "exec sleep 86400"}};
        p.created_at = "2026-12-17T14:58:40.074185873+00:00";
        p.last_used_at = "2026-12-17T14:58:43.378996680+00:00";
        p.run.project_id = p.id;
        p.run.instance_id = std::string(32, 'b');
        p.run.config_id = std::string(32, 'c');
        p.run.status = model::RunStatus::Running;
        p.run.pid = 21858 + i;
        p.run.alive = true;
        p.run.started_at = "2026-12-17T14:58:43.344128829+00:00";
        p.run.uptime_seconds = 43;
        list.push_back(std::move(p));
    }
    text::Json envelope = text::Json::object();
    envelope["ok"] = true;
    envelope["data"] = model::to_json(list);
    return text::dump(envelope);
}

const std::string& answer() {
    static const std::string body = list_answer();
    return body;
}

std::vector<model::ProjectView> read_list() {
    auto doc = client::parse_document(answer());
    auto list = client::read_value<std::vector<model::ProjectView>>((*doc)["data"]);
    return std::move(*list);
}

void BM_CheckUtf8(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(text::is_valid_utf8(answer()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer().size()));
}

void BM_ParseDocument(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(client::parse_document(answer()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer().size()));
}

void BM_ReadRecords(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = client::parse_document(answer());
        state.ResumeTiming();
        benchmark::DoNotOptimize(client::read_value<std::vector<model::ProjectView>>((*doc)["data"]));
    }
}

void BM_ReadDirect(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(client::read_answer_direct<std::vector<model::ProjectView>>(answer()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer().size()));
}

void BM_PrintListJson(benchmark::State& state) {
    auto list = read_list();
    for (auto _ : state) {
        std::ostringstream out;
        quorvane::output::project_list(out, true, list);
        benchmark::DoNotOptimize(out.str());
    }
}

void BM_PrintListText(benchmark::State& state) {
    auto list = read_list();
    for (auto _ : state) {
        std::ostringstream out;
        quorvane::output::project_list(out, false, list);
        benchmark::DoNotOptimize(out.str());
    }
}

// Everything `quorvane project list --json` does with the answer's body.
void BM_AnswerToPrintedJson(benchmark::State& state) {
    for (auto _ : state) {
        bool valid = text::is_valid_utf8(answer());
        auto list = client::read_answer_direct<std::vector<model::ProjectView>>(answer());
        std::ostringstream out;
        quorvane::output::project_list(out, valid, *list);
        benchmark::DoNotOptimize(out.str());
    }
}

}  // namespace

BENCHMARK(BM_CheckUtf8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseDocument)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrintListJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrintListText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnswerToPrintedJson)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
