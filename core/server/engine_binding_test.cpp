// The routes bound to a real engine on a temporary data folder, over loopback:
// the statuses and texts come from the engine's own answers.

#include "server/engine_binding.hpp"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "secrets/secret_store.hpp"
#include "server/client_test_support.hpp"
#include "testing/temp_tree.hpp"

namespace qs = quorvane_core::server;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Each test gets its own engine, server and temporary folder, so projects added in one are not
// seen by another. Secrets go to an in-memory store.
class RealEngine : public ::testing::Test {
protected:
    // SIGPIPE is ignored so that writing to a connection the other side has closed gives an error
    // instead of ending the test process. The engine comes first because the server is started on
    // it.
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        root = tree.root();
        auto e = quorvane_core::engine::Engine::open_at(root / "data" / "quorvane.db",
                                                        std::make_shared<quorvane_core::secrets::MemorySecretStore>());
        ASSERT_TRUE(e) << e.error().display();
        engine = *e;
        auto s = qs::start_server_in(root / "data", engine);
        ASSERT_TRUE(s) << s.error().display();
        server = *s;
    }
    // Also runs when an ASSERT in SetUp failed, so the server and the engine are each checked
    // before use.
    void TearDown() override {
        if (server.stop_flag) {
            server.stop();
            // Waits for the server to end before the engine is shut down beneath it, but at most
            // 200 x 25 ms = 5 seconds, so a stuck server cannot hang the run.
            for (int i = 0; i < 200 && !server.ended->load(); ++i) std::this_thread::sleep_for(25ms);
        }
        if (engine) engine->shutdown();
        engine.reset();
    }

    // Adds a folder the way the window does; returns the project id.
    std::string add(const std::string& name, const std::string& file, const std::string& content) {
        fs::path dir = root / name;
        fs::create_directories(dir);
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before add_project looks at the folder.
        std::ofstream(dir / file) << content;
        auto v = engine->add_project(dir.string());
        EXPECT_TRUE(v) << v.error().display();
        // A failed add marks the test as failed and returns an empty id; ASSERT cannot be used in
        // a function that returns a value.
        return v ? v->id : std::string();
    }

    std::optional<qs::testing::Answer> call(const std::string& method, const std::string& target,
                                            const std::string& body = "") {
        // Content-Length is always sent, as 0 for an empty body, and counts bytes, not characters.
        // Each call opens a new connection.
        return qs::testing::request(server.port, method + " " + target + " HTTP/1.1\r\nAuthorization: Bearer " +
                                                     server.token + "\r\nContent-Length: " +
                                                     std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    quorvane_core::testing::TempTree tree;
    fs::path root;
    std::shared_ptr<quorvane_core::engine::Engine> engine;
    qs::IpcServer server;
};

TEST_F(RealEngine, ListsProjectsAndAnswersEngineErrorsByKind) {
    const std::string node = add("web", "package.json", R"({"name":"web","scripts":{"build":"node -e 1"}})");
    const std::string jar = add("svc", "app.jar", "not really a jar");

    auto list = call("GET", "/v1/projects");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 200u);
    auto j = nlohmann::json::parse(list->body);
    ASSERT_EQ(j["data"].size(), 2u) << list->body;

    std::string upper = node;
    // The cast to unsigned char matters because toupper is undefined for negative values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case { std::string method, target, body; unsigned status; std::string text; };
    const Case cases[] = {
        // A well-formed id that the engine does not know.
        {"GET", "/v1/projects/" + upper + "/status", "", 404, "未找到项目"},
        {"GET", "/v1/projects/" + std::string(32, 'f') + "/configs", "", 404, "未找到项目"},
        // A missing group is the engine's Invalid text.
        {"POST", "/v1/groups/" + std::string(32, 'a') + "/start", "", 400, "未找到分组"},
    };
    for (const auto& c : cases) {
        auto a = call(c.method, c.target, c.body);
        ASSERT_TRUE(a) << c.target;
        EXPECT_EQ(a->status, c.status) << c.target << " " << a->body;
        // Comparing the whole body pins the envelope, its key order and the lack of white space
        // along with the engine's text.
        EXPECT_EQ(a->body, "{\"ok\":false,\"error\":\"" + c.text + "\"}") << c.target;
        EXPECT_EQ(a->content_type, "application/json; charset=utf-8");
    }

    auto profiles = call("GET", "/v1/projects/" + node + "/profiles");
    ASSERT_TRUE(profiles);
    EXPECT_EQ(profiles->body, R"({"ok":true,"data":[]})");
    auto logs = call("GET", "/v1/projects/" + node + "/logs?after=5");
    ASSERT_TRUE(logs);
    // The project has never run, so after=5 lies ahead of lastSeq 0; the expected answer carries
    // no lines and sets reset.
    EXPECT_EQ(logs->body, R"({"ok":true,"data":{"lines":[],"reset":true,"lastSeq":0}})");
}

TEST_F(RealEngine, ScriptRoutesAnswerWithTheEnginesTexts) {
    const std::string node = add("web", "package.json", R"({"name":"web","scripts":{"build":"node -e 1"}})");
    const std::string jar = add("svc", "app.jar", "not really a jar");
    auto exec = call("GET", "/v1/projects/" + node + "/exec");
    ASSERT_TRUE(exec);
    // Having no script run is a success with null data, not an error.
    EXPECT_EQ(exec->body, R"({"ok":true,"data":null})");

    struct Case { std::string target, body, text; };
    // Three refusals that share status 400 and differ in text: no script named, a project that is
    // not Node, and a cancel with nothing running.
    const Case cases[] = {
        {"/v1/projects/" + node + "/exec", "", "请指定 package.json 中的脚本"},
        {"/v1/projects/" + jar + "/exec", R"({"script":"build"})", "只有 Node 项目可以执行脚本"},
        {"/v1/projects/" + node + "/exec/cancel", "", "没有正在执行的动作"},
    };
    for (const auto& c : cases) {
        auto a = call("POST", c.target, c.body);
        ASSERT_TRUE(a) << c.target;
        EXPECT_EQ(a->status, 400u) << c.target << " " << a->body;
        EXPECT_EQ(a->body, "{\"ok\":false,\"error\":\"" + c.text + "\"}") << c.target;
    }
}

TEST_F(RealEngine, StartingARunningProjectIsAConflict) {
    // The interval keeps the process alive; a script that ended at once could leave nothing
    // running for the second start to conflict with.
    const std::string id = add("ticker", "package.json",
                               R"({"name":"ticker","scripts":{"dev":"node -e \"setInterval(() => {}, 1000)\""}})");
    auto first = call("POST", "/v1/projects/" + id + "/start", "{}");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200u) << first->body;
    // The first start sends an empty object and this one no body at all, so a 409 here also shows
    // that an empty body is accepted as a start without options.
    auto second = call("POST", "/v1/projects/" + id + "/start", "");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 409u) << second->body;
    EXPECT_TRUE(second->body.starts_with(R"({"ok":false,"error":")")) << second->body;
    auto stopped = call("POST", "/v1/projects/" + id + "/stop");
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->status, 200u);
    // The answer to the stop must itself say "stopped"; the test does not poll for it.
    EXPECT_EQ(nlohmann::json::parse(stopped->body)["data"]["status"], "stopped") << stopped->body;
}

}  // namespace
