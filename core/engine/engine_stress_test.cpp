// Start, stop, restart, status, logs and forget of a few projects from several
// threads at once. Run under ThreadSanitizer it also proves the lock order.

#include "engine/test_engine.hpp"

namespace quorvane_core::engine::testing {
namespace {

using model::RunStatus;

TEST_F(EngineTest, ConcurrentOperationsStayConsistent) {
    open_engine();
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(add_project({.script = "i=0; while [ $i -lt 50 ]; do echo \"line $i INFO\"; i=$((i+1)); done; "
                                             "exec sleep 30"}));
    std::atomic<bool> go{false};
    std::atomic<int> unexpected{0};
    auto worker = [&](int seed) {
        while (!go) std::this_thread::yield();
        for (int round = 0; round < 12; ++round) {
            const std::string& id = ids[static_cast<std::size_t>(seed + round) % ids.size()];
            switch ((seed * 7 + round) % 6) {
            case 0:
                if (auto r = engine->start(id, std::nullopt, std::nullopt);
                    !r && r.error().kind != ErrorKind::Conflict && r.error().kind != ErrorKind::Invalid)
                    ++unexpected;
                break;
            case 1:
                if (!engine->stop(id)) ++unexpected;
                break;
            case 2:
                if (!engine->status(id)) ++unexpected;
                break;
            case 3:
                if (!engine->logs(id, {static_cast<uint64_t>(round), 800, "info", "all"})) ++unexpected;
                break;
            case 4:
                // Refused while active or starting; otherwise clears the record.
                if (auto r = engine->forget(id); !r && r.error().display() != "项目仍在运行，请先停止") ++unexpected;
                break;
            case 5:
                if (auto r = engine->restart(id, std::nullopt, std::nullopt);
                    !r && r.error().kind != ErrorKind::Conflict && r.error().kind != ErrorKind::Invalid)
                    ++unexpected;
                break;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 5; ++t) threads.emplace_back(worker, t);
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(unexpected.load(), 0);

    // Whatever happened, every tracked run and its record agree once stopped,
    // and no run keeps a process after the shutdown.
    std::vector<uint32_t> pids;
    for (const auto& id : ids)
        if (auto inst = instance(id); inst && inst->pid) pids.push_back(inst->pid);
    engine->shutdown();
    for (const auto& id : ids) {
        auto s = status_of(id);
        EXPECT_NE(s.status, RunStatus::Running);
        EXPECT_NE(s.status, RunStatus::Starting);
        if (auto r = stored_row(id)) {
            EXPECT_EQ(r->status, s.status);
        }
    }
    for (uint32_t pid : pids) EXPECT_TRUE(wait_until([&] { return !process::ProcTable().group_alive(pid); }));
}

}  // namespace
}  // namespace quorvane_core::engine::testing
