#pragma once
// Test support for the engine: a temp data folder with a real SQLite file, a
// fake `java` whose "jar" is a shell script, and projects made directly in
// the database.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "engine/engine.hpp"
#include "engine/runs.hpp"
#include "secrets/secret_store.hpp"
#include "store/store.hpp"
#include "store/test_db.hpp"
#include "testing/temp_tree.hpp"

namespace quorvane_core::engine::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using store::testing::raw;

// The programs do both at start-up, before any thread exists.
class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    }
};

inline void write_file(const fs::path& p, const std::string& body, bool exec = false) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << body;
    if (exec) fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

inline bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5000ms) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A stand-in for java: "-version" succeeds, "-jar FILE args" runs FILE with sh.
inline constexpr const char* fake_java = R"(#!/bin/sh
[ "$1" = "-version" ] && exit 0
while [ $# -gt 0 ] && [ "$1" != "-jar" ]; do shift; done
shift
jar="$1"; shift
exec /bin/sh "$jar" "$@"
)";

// What the tests look at inside the engine, beyond the front ends' operations.
struct EngineProbe {
    static std::shared_ptr<Instance> instance(Engine& e, std::string_view project_id) {
        return e.runs_->instance(project_id);
    }
    static Result<model::Project> project(Engine& e, std::string_view project_id) {
        return e.ctx_->ensure_project(project_id);
    }
};

struct ProjectSpec {
    std::string name = "demo";
    std::string script = "exec sleep 30";
    bool spring_boot = false;
    bool autostart = false;
    std::string build_type = "jar";
    std::function<void(model::RunConfig&)> tweak;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = tree.root();
        data = root / "data";
        bin = root / "bin";
        fs::create_directories(data);
        write_file(bin / "java", fake_java, true);
        secrets = std::make_shared<secrets::MemorySecretStore>();
    }
    void TearDown() override {
        if (engine) {
            engine->shutdown();
            engine.reset();
        }
    }

    fs::path db() const { return data / "quorvane.db"; }

    EngineOptions options() const {
        EngineOptions o;
        o.env = EngineEnv{bin.string() + ":/usr/bin:/bin", {}};
        return o;
    }
    void open_engine(EngineOptions o) {
        auto e = Engine::open_at(db(), secrets, std::move(o));
        ASSERT_TRUE(e) << e.error().display();
        engine = *e;
    }
    void open_engine() { open_engine(options()); }

    store::Store direct_store() {
        auto s = store::Store::open(db());
        EXPECT_TRUE(s) << s.error().display();
        return std::move(*s);
    }

    // Makes the project folder with its "jar" script and stores the project
    // and one default configuration. Returns the project id.
    std::string add_project(const ProjectSpec& spec = {}) {
        std::string id = new_id().value();
        fs::path folder = root / ("p-" + id.substr(0, 8));
        write_file(folder / "app.jar", spec.script + "\n");
        model::Project row;
        row.id = id;
        row.name = spec.name;
        row.path = fs::canonical(folder).string();
        row.build_type = model::parse_build_type(spec.build_type).value();
        row.spring_boot = spec.spring_boot;
        row.created_at = "t";
        row.last_used_at = "t";
        row.autostart = spec.autostart;
        model::RunConfig cfg = model::RunConfig::new_default(id, (fs::canonical(folder) / "app.jar").string());
        cfg.id = "c" + id.substr(0, 8);
        if (spec.tweak) spec.tweak(cfg);
        auto saved = direct_store().add_project(row, {cfg});
        EXPECT_TRUE(saved) << saved.error().display();
        configs[id] = cfg.id;
        return id;
    }

    // Stores a running record whose pid is this test's own process under a
    // start marker that is not its own: a run the engine cannot prove.
    void put_unproven_run(const std::string& project_id) {
        model::InstanceRow row;
        row.project_id = project_id;
        row.instance_id = new_id().value();
        row.pid = static_cast<uint32_t>(::getpid());
        row.os_start = "not-this-process";
        row.status = model::RunStatus::Running;
        row.owned = true;
        auto ok = direct_store().upsert_instance(row);
        ASSERT_TRUE(ok) << ok.error().display();
    }

    std::optional<model::InstanceRow> stored_row(const std::string& project_id) {
        auto s = direct_store();
        auto r = s.instance(project_id);
        EXPECT_TRUE(r);
        return r ? *r : std::nullopt;
    }

    // The run kept in memory for the project; none without one.
    std::shared_ptr<Instance> instance(const std::string& id) { return EngineProbe::instance(*engine, id); }
    Result<model::Project> project(const std::string& id) { return EngineProbe::project(*engine, id); }

    model::RunSnapshot status_of(const std::string& id) {
        auto s = engine->status(id);
        EXPECT_TRUE(s) << s.error().display();
        return s ? *s : model::RunSnapshot{};
    }

    std::vector<std::string> log_texts(const std::string& id) {
        std::vector<std::string> out;
        auto b = engine->logs(id, {0, 2000, std::nullopt, std::nullopt});
        if (b)
            for (auto& l : b->lines) out.push_back(l.text);
        return out;
    }
    bool log_has(const std::string& id, std::string_view text) {
        for (const auto& t : log_texts(id))
            if (t.find(text) != std::string::npos) return true;
        return false;
    }

    quorvane_core::testing::TempTree tree;
    fs::path root, data, bin;
    std::shared_ptr<secrets::MemorySecretStore> secrets;
    std::shared_ptr<Engine> engine;
    std::map<std::string, std::string> configs;
};

}  // namespace quorvane_core::engine::testing
