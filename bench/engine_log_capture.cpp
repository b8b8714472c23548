// Capture throughput of a run's output (reader thread -> buffer -> log file),
// the cost of one log page and of the status of an adopted run, and the time
// a stop takes for a child that exits on SIGTERM.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/resource.h>
#include <thread>

#include "engine/engine.hpp"
#include "engine/instance.hpp"
#include "model/rules.hpp"
#include "model/time.hpp"
#include "platform/spawn.hpp"
#include "process/reader.hpp"
#include "process/waiter.hpp"
#include "secrets/secret_store.hpp"

namespace fs = std::filesystem;
using namespace quorvane_core;

namespace {

// Shared by the writer's argument, the completion test in capture() and the input file of
// BM_CaptureWork. Keep it a multiple of 1000, because that file is written in blocks of 1000
// lines.
constexpr int64_t line_count = 2'000'000;

struct Cpu {
    double user = 0, sys = 0;
};

// RUSAGE_SELF sums all threads of this process and leaves out its children, so the reader thread
// is counted and the running writer is not. A timeval of 1 s and 250,000 us becomes 1.25.
Cpu cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return {secs(ru.ru_utime), secs(ru.ru_stime)};
}

fs::path temp_dir() {
    std::string t = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
    if (!mkdtemp(t.data())) std::abort();
    return t;
}

// The writer prints 2,000,000 lines of 100 bytes, either in 64 KiB blocks or
// with one write per line.
void capture(benchmark::State& state, bool write_per_line) {
    // One directory serves all iterations; each creates its own log file and instance and removes
    // the file at the end.
    fs::path dir = temp_dir();
    for (auto _ : state) {
        auto log = logs::DiskLog::create(dir / "run.log");
        log->limit = UINT64_MAX;  // count the file's lines without rotations
        auto inst = engine::Instance::fresh(engine::FreshRun{"p", "i", "c", 0, "", model::now_rfc3339(), {"s3cret-value"}},
                                            std::move(*log), nullptr);
        platform::SpawnOptions o;
        o.program = QV_LINE_WRITER;
        o.args = {std::to_string(line_count), write_per_line ? "line" : "block"};
        o.out = platform::Stdio::Pipe;
        auto child = platform::spawn(o);
        if (!child) {
            state.SkipWithError("spawn failed");
            break;
        }
        // Added to by the reader's callback and read here afterwards, possibly after a timeout,
        // hence atomic.
        std::atomic<int64_t> got{0};
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
        // Both baselines are taken after the spawn and before the reader starts, so starting the
        // process is not counted. The writer may already be filling the pipe by then.
        Cpu cpu0 = cpu_seconds();
        auto t0 = std::chrono::steady_clock::now();
        process::spawn_reader(std::move(child->out), "stdout",
                              [inst, &got, &mu, &cv, &done](std::string_view stream, const logs::LineChunk& chunk) {
                                  // The per-line work of a run: classify, clean, mask, level, number, file.
                                  inst->append_chunk(stream, chunk, model::output_markers, [](std::string_view raw) {
                                      return model::classify_output(raw) != model::OutputClass::None;
                                  });
                                  auto n = static_cast<int64_t>(chunk.lines.size());
                                  // fetch_add returns the old value, so adding n gives the total
                                  // with this chunk: 1,999,900 + 100 reaches 2,000,000. Only the
                                  // chunk that completes the count signals; if lines are missing,
                                  // nobody does.
                                  if (got.fetch_add(n) + n == line_count) {
                                      // Setting the flag and notifying under the lock means the
                                      // waiter can neither miss the signal nor return and destroy
                                      // the condition variable between the two steps.
                                      std::lock_guard h(mu);
                                      done = true;
                                      cv.notify_all();
                                  }
                              });
        (void)process::wait_and_reap(child->pid, {});
        {
            // The writer's exit is not the end of the work, since the pipe may still hold output.
            // The wait is therefore for the line count, and its limit of 60 seconds ends it when
            // lines are lost. The predicate is tested first, so a signal given before this point
            // is not missed.
            std::unique_lock h(mu);
            cv.wait_for(h, std::chrono::seconds(60), [&] { return done; });
        }
        // Read before the file is counted, so the counters cover capture alone. The library's own
        // time for the iteration also includes the setup above and the recount below.
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        Cpu cpu1 = cpu_seconds();
        std::ifstream in(dir / "run.log", std::ios::binary);
        int64_t file_lines = 0;
        std::string l;
        while (std::getline(in, l)) ++file_lines;
        // Assigned, not summed: each iteration overwrites the counters. The registrations use one
        // iteration per repetition, so every repetition reports its own values.
        state.counters["lines_per_s"] = static_cast<double>(got.load()) / secs;
        state.counters["engine_cpu_s"] = (cpu1.user - cpu0.user) + (cpu1.sys - cpu0.sys);
        state.counters["engine_sys_s"] = cpu1.sys - cpu0.sys;
        // Both losses are zero when all lines arrived. Comparing the count handed to the callback
        // with the lines in the file shows on which side of append_chunk a line went missing.
        state.counters["lost_buffer"] = static_cast<double>(line_count - got.load());
        state.counters["lost_file"] = static_cast<double>(line_count - file_lines);
        fs::remove(dir / "run.log");
    }
    fs::remove_all(dir);
}

// The engine's own work on the same 2,000,000 lines, without the pipe and the
// other process: read in chunks from a file the page cache holds, the log
// file on /dev/null. CPU per line of the reader thread, less the kernel's
// share of the real capture.
void BM_CaptureWork(benchmark::State& state) {
    fs::path dir = temp_dir();
    {
        std::string block;
        char line[128];
        for (int i = 0; i < 1000; ++i) {
            // 5 + 5 + 1 + 88 characters and the newline make 100 bytes, so a block is 100,000
            // bytes.
            int n = std::snprintf(line, sizeof line, "INFO %05d %088d\n", i, 0);
            block.append(line, static_cast<size_t>(n));
        }
        // 2,000 blocks of 1000 lines give the 2,000,000. The stream closes at the end of this
        // scope, which flushes the file before it is opened for reading.
        std::ofstream out(dir / "in.txt", std::ios::binary);
        for (int64_t i = 0; i < line_count / 1000; ++i) out << block;
    }
    for (auto _ : state) {
        auto log = logs::DiskLog::create("/dev/null");
        log->limit = UINT64_MAX;
        auto inst = engine::Instance::fresh(engine::FreshRun{"p", "i", "c", 0, "", model::now_rfc3339(), {"s3cret-value"}},
                                            std::move(*log), nullptr);
        int fd = ::open((dir / "in.txt").c_str(), O_RDONLY | O_CLOEXEC);
        logs::LineReader reader(fd);
        logs::LineChunk chunk;
        int64_t got = 0;
        for (;;) {
            // The chunk is appended before the result is examined, so lines delivered together
            // with the end of input still count. A read error ends the loop just as the end does,
            // and the count below then reveals the shortfall.
            auto more = reader.read_chunk(chunk);
            inst->append_chunk("stdout", chunk, model::output_markers, [](std::string_view raw) {
                return model::classify_output(raw) != model::OutputClass::None;
            });
            got += static_cast<int64_t>(chunk.lines.size());
            if (!more || !*more) break;
        }
        ::close(fd);
        if (got != line_count) state.SkipWithError("lines lost");
    }
    // Reading and appending run on this thread, and the registration does not ask for real time,
    // so the rate is per CPU second. Writing the input file came before the loop and is not in it.
    state.SetItemsProcessed(state.iterations() * line_count);
    fs::remove_all(dir);
}

void BM_CaptureLargeWrites(benchmark::State& state) { capture(state, false); }
void BM_CaptureWritePerLine(benchmark::State& state) { capture(state, true); }

void BM_LogsPage800(benchmark::State& state) {
    auto inst = engine::Instance::fresh(engine::FreshRun{"p", "i", "c", 0, "", model::now_rfc3339(), {}}, std::nullopt,
                                        nullptr);
    // Ten pages' worth of lines, appended once before the loop; only the query is timed.
    std::vector<std::string> lines(8000, std::string(100, 'x'));
    inst->append_lines("stdout", lines);
    for (auto _ : state) benchmark::DoNotOptimize(inst->query_logs(0, 800, std::nullopt, std::nullopt));
}

// A data directory with one jar project, and the engine on it. The constructor writes the files
// and the project row; open() must follow exactly once before engine is used.
struct EngineSetup {
    fs::path root = temp_dir();
    std::shared_ptr<engine::Engine> engine;
    std::string project;
    pid_t old = 0;
    std::thread reaper;

    EngineSetup() {
        fs::create_directories(root / "bin");
        fs::create_directories(root / "data");
        // Stands in for a Java runtime. Asked for -version it succeeds at once; otherwise it drops
        // arguments up to -jar and runs the file named next as a shell script. So "java -Xmx1g
        // -jar app.jar" ends as "sleep 30". Each step is an exec, so the process id stays the same
        // and a signal reaches the sleep directly.
        std::ofstream(root / "bin" / "java") << "#!/bin/sh\n[ \"$1\" = -version ] && exit 0\n"
                                                "while [ \"$1\" != -jar ]; do shift; done; exec /bin/sh \"$2\"\n";
        // A file made by ofstream has no execute bit, and without it the script could not be
        // started.
        fs::permissions(root / "bin" / "java", fs::perms::owner_all);
        std::ofstream(root / "app.jar") << "exec sleep 30\n";
        project = engine::new_id().value();
        // This store is local to the constructor and closed when it ends, before open() opens the
        // same database.
        auto s = store::Store::open(root / "data" / "quorvane.db");
        model::Project row;
        row.id = project;
        row.name = "b";
        row.path = root.string();
        row.build_type = model::BuildType::Jar;
        row.created_at = "t";
        row.last_used_at = "t";
        auto cfg = model::RunConfig::new_default(project, (root / "app.jar").string());
        // A fixed id, so that the instance row written in open() can refer to this configuration.
        cfg.id = "c1";
        (void)s->add_project(row, {cfg});
    }
    // With adopt set, a live process and a matching row are in place before the engine opens, so
    // it finds a run that it did not start itself.
    void open(bool adopt) {
        if (adopt) {
            platform::SpawnOptions o;
            o.program = "/bin/sleep";
            o.args = {"60"};
            old = platform::spawn(o)->pid;
            // The sleep is a child of this program, so someone must wait for it or it would remain
            // as a zombie after its death.
            reaper = std::thread([p = old] { (void)platform::wait_child(p); });
            model::InstanceRow r;
            r.project_id = project;
            r.instance_id = engine::new_id().value();
            r.config_id = "c1";
            r.pid = static_cast<uint32_t>(old);
            // Read from the live process, so that the row describes this very process and not just
            // its number.
            r.os_start = process::ProcTable().marker(r.pid.value());
            r.status = model::RunStatus::Running;
            r.owned = true;
            (void)store::Store::open(root / "data" / "quorvane.db")->upsert_instance(r);
        }
        engine::EngineOptions o;
        o.env = engine::EngineEnv{(root / "bin").string() + ":/usr/bin:/bin", {}};
        engine = *engine::Engine::open_at(root / "data" / "quorvane.db",
                                          std::make_shared<secrets::MemorySecretStore>(), o);
    }
    // The order matters: the engine goes first, then the kill, which lets the reaper's wait
    // return. Joining before the kill would block until the 60 second sleep ran out. The directory
    // is removed last, when nothing uses the database.
    ~EngineSetup() {
        if (engine) engine->shutdown();
        engine.reset();
        if (old) ::kill(old, SIGKILL);
        if (reaper.joinable()) reaper.join();
        fs::remove_all(root);
    }
};

void BM_StatusOfAdoptedRun(benchmark::State& state) {
    EngineSetup setup;
    setup.open(true);
    for (auto _ : state) benchmark::DoNotOptimize(setup.engine->status(setup.project));
}

void BM_StopCooperativeChild(benchmark::State& state) {
    EngineSetup setup;
    setup.open(false);
    for (auto _ : state) {
        // Only stop() is timed. The start and the 30 ms that let the script reach its sleep are
        // paused out.
        state.PauseTiming();
        (void)setup.engine->start(setup.project, std::nullopt, std::nullopt);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        state.ResumeTiming();
        (void)setup.engine->stop(setup.project);
    }
}

}  // namespace

// The minimum of nine repetitions is added to the usual aggregates, as the run least disturbed by
// other load on the machine.
BENCHMARK(BM_CaptureWork)->Iterations(1)->Repetitions(9)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CaptureLargeWrites)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CaptureWritePerLine)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LogsPage800)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatusOfAdoptedRun)->Unit(benchmark::kMicrosecond);
// A fixed count, because paused time does not count towards the library's minimum run time and it
// would otherwise choose many more starts.
BENCHMARK(BM_StopCooperativeChild)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Written out instead of BENCHMARK_MAIN so that SIGPIPE is ignored before any benchmark runs; a
// write to a closed pipe then returns an error instead of ending the program.
int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
