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
#include "sample_projects.hpp"

namespace {

namespace model = quorvane_core::model;
namespace client = quorvane_core::client;
namespace text = quorvane_core::text;

// The body is built on the first call and kept, so later calls hand back the same string at almost
// no cost and the benchmarks all work on identical bytes.
const std::string& answer() {
    static const std::string body = qv_bench::project_list_answer();
    return body;
}

// Goes through the parsed JSON value and dereferences both results without a test, so the body
// must parse and its "data" must read as project records. The two print benchmarks call this
// before their loops, which keeps parsing out of their figures.
std::vector<model::ProjectView> read_list() {
    auto doc = client::parse_document(answer());
    auto list = client::read_value<std::vector<model::ProjectView>>((*doc)["data"]);
    return std::move(*list);
}

void BM_CheckUtf8(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(text::is_valid_utf8(answer()));
    // Iterations times body size, from which the library reports bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer().size()));
}

void BM_ParseDocument(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(client::parse_document(answer()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer().size()));
}

void BM_ReadRecords(benchmark::State& state) {
    for (auto _ : state) {
        // Each round needs a parsed document, but parsing is not measured here. The document is
        // destroyed at the end of the loop body, after the timer has resumed, so freeing it does
        // count.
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
        // A new stream for each round keeps the output from growing; the copy that str() makes is
        // part of the time.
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
        // The result becomes the JSON switch below, so the check cannot be optimised away; a body
        // that failed it would be printed as text.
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
