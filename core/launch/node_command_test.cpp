/*
 * Tests how a Node command is built and how the child's PATH is changed, calling node_invocation
 * directly. The fixture supplies a project with two scripts and an empty home, so a managed
 * runtime is found there just when a test adds one. Since the call edits the env list it is given,
 * the tests check that list as well as the returned command.
 */
#include "launch/node_command.hpp"

#include <gtest/gtest.h>

#include "testing/temp_tree.hpp"

namespace quorvane_core::launch {
namespace {

using testing::TempTree;

struct NodeFixture {
    TempTree t;
    node_runtime::HostEnv host;  // a home without any nvm or fnm
    fs::path proj;
    NodeFixture() {
        host.home = t.dir("home");
        host.data_base = t / "home/.local/share";
        proj = t.dir("proj");
        t.write("proj/package.json", R"({"scripts":{"dev":"vite","hello":"node -e 1"}})");
    }
    // The default PATH includes /usr/bin, where a real node is expected, so no managed runtime is
    // needed unless a test says otherwise.
    Result<NodeInvocation> run(std::string_view script, std::string_view extra, std::string_view node_path,
                               EnvList& env, std::string_view app_path = "/usr/bin:/bin") const {
        return node_invocation(proj, script, extra, node_path, env, app_path, host);
    }
};

// Covers a path to the file itself and a path to a folder around it. The wanted text is the
// resulting PATH on success and the message on failure.
TEST(NodeInvocation, NodePathForms) {
    NodeFixture f;
    auto& t = f.t;
    t.exe("n1/Node");
    t.exe("n2/nodejs");
    t.exe("n3/bin/node.exe");
    // Mode 0644 makes this file not executable. It is found before the executable n4/node and
    // decides the outcome, so the case fails instead of falling through.
    t.write("n4/bin/node", "", 0644);
    t.exe("n4/node");
    // The folder exists but holds no node, which gives the same message as a missing path.
    t.dir("n5/bin");
    t.link("n6/node", "/usr/bin/node");  // a linked node keeps its own folder
    t.write("n7/node", "", 0644);
    struct Case {
        std::string node_path;
        std::string want;  // the PATH entry, or the error
    };
    const Case cases[] = {
        {(t / "n1/Node").string(), (t / "n1").string() + ":/cfg"},
        {(t / "n2/nodejs").string(), "Node 路径需要指向 node 可执行文件，或包含它的目录"},
        {" " + (t / "n3").string() + " ", (t / "n3/bin").string() + ":/cfg"},
        {(t / "n4").string(), (t / "n4/bin/node").string() + " 没有可执行权限"},
        {(t / "n5").string(), "Node 路径无效，未找到 node：" + (t / "n5").string()},
        {(t / "missing").string(), "Node 路径无效，未找到 node：" + (t / "missing").string()},
        {(t / "n6/node").string(), (t / "n6").string() + ":/cfg"},
        {(t / "n7/node").string(), (t / "n7/node").string() + " 没有可执行权限"},
    };
    for (const auto& c : cases) {
        // Built anew for each case, because a successful call rewrites PATH and would alter the
        // next case's base.
        EnvList env = {{"PATH", "/cfg"}};
        auto r = f.run("dev", "", c.node_path, env);
        if (r) {
            EXPECT_EQ(env, (EnvList{{"PATH", c.want}})) << c.node_path;
            EXPECT_EQ(r->node_note, std::nullopt);
            EXPECT_EQ(r->program, "npm");
            EXPECT_EQ(r->args, (std::vector<std::string>{"run", "dev"}));
        } else {
            EXPECT_EQ(r.error().message, c.want) << c.node_path;
        }
    }
}

TEST(NodeInvocation, BasePathIsTheConfigurationsElseTheApplications) {
    NodeFixture f;
    f.t.exe("opt/node/bin/node");
    EnvList with = {{"A", "1"}, {"PATH", "/opt/tools"}};
    ASSERT_TRUE(f.run("dev", "", (f.t / "opt/node/bin/node").string(), with));
    // The default application PATH must not show up here: /opt/tools from the configuration is the
    // base, and the unrelated entry A is untouched.
    EXPECT_EQ(with, (EnvList{{"A", "1"}, {"PATH", (f.t / "opt/node/bin").string() + ":/opt/tools"}}));
    EnvList without;
    ASSERT_TRUE(f.run("dev", "", (f.t / "opt/node/bin/node").string(), without, "/usr/bin"));
    EXPECT_EQ(without, (EnvList{{"PATH", (f.t / "opt/node/bin").string() + ":/usr/bin"}}));
}

TEST(NodeInvocation, ScriptChecksComeAfterNodeChecks) {
    NodeFixture f;
    EnvList env;
    struct Case {
        std::string script, extra, node_path;
        std::string want;
    };
    // The first case has both a bad Node path and an unknown script, and the Node error must win.
    // The last has a known script, so the unclosed quote is reached.
    const Case cases[] = {
        {"nope", "", (f.t / "bad").string(), "Node 路径无效，未找到 node：" + (f.t / "bad").string()},
        {"", "", "", "请在启动配置里选择 package.json 中的脚本"},
        {"nope", "", "", "脚本 nope 不在 package.json 的 scripts 中"},
        {"Dev", "", "", "脚本 Dev 不在 package.json 的 scripts 中"},
        {"dev", "'open", "", "参数引号没有闭合"},
    };
    for (const auto& c : cases) {
        auto r = f.run(c.script, c.extra, c.node_path, env);
        EXPECT_EQ(r ? "<ok>" : r.error().message, c.want) << c.script;
    }
    TempTree bare;
    // With an empty PATH and no managed runtime the Node step still passes, so the error comes
    // from the missing package.json.
    auto r = node_invocation(bare.root(), "dev", "", "", env, "", f.host);
    EXPECT_EQ(r ? "<ok>" : r.error().message, "无法读取 package.json");
}

TEST(NodeInvocation, ExtraArgumentsAndPackageManager) {
    NodeFixture f;
    // The lock file alone switches the program from npm to pnpm; the arguments keep the same form.
    f.t.write("proj/pnpm-lock.yaml", "");
    struct Case {
        std::string extra;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"", {"run", "dev"}},
        {" \t ", {"run", "dev"}},
        {"--host \"0.0.0.0\"", {"run", "dev", "--", "--host", "0.0.0.0"}},
        {"--port 3000", {"run", "dev", "--", "--port", "3000"}},
    };
    for (const auto& c : cases) {
        EnvList env;
        auto r = f.run("dev", c.extra, "", env);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->program, "pnpm");
        EXPECT_EQ(r->args, c.args) << c.extra;
    }
}

// The blocks share one fixture and their order matters: the last writes an .nvmrc that would
// change the result of the earlier two.
TEST(NodeInvocation, ManagedRuntimeOnlyWhenPathHasNoNode) {
    NodeFixture f;
    f.t.link("home/.nvm/versions/node/v20.11.0/bin/node", "/usr/bin/node");
    // The alias gives just "20", which is matched to the installed v20.11.0.
    f.t.write("home/.nvm/alias/default", "20\n");
    fs::path bin = f.t / "home/.nvm/versions/node/v20.11.0/bin";
    {
        EnvList env = {{"PATH", "/usr/bin"}};  // the real node is there
        auto r = f.run("dev", "", "", env);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->node_note, std::nullopt);
        EXPECT_EQ(env, (EnvList{{"PATH", "/usr/bin"}}));
    }
    {
        EnvList env;
        auto r = f.run("dev", "", "", env, "/nonexistent");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->node_note, "使用 nvm 的默认 Node v20.11.0");
        EXPECT_EQ(env, (EnvList{{"PATH", bin.string() + ":/nonexistent"}}));
    }
    {
        // A version-file problem wins over a script problem.
        f.t.write("proj/.nvmrc", "18\n");
        EnvList env;
        // /usr/bin is on the PATH here, yet the unmet .nvmrc still stops the run, and does so
        // before the unknown script "nope" is noticed.
        auto r = f.run("nope", "", "", env);
        EXPECT_EQ(r ? "<ok>" : r.error().message,
                  "按 .nvmrc 需要 Node 18，但 nvm 或 fnm 中没有匹配的版本。请先安装，或在启动配置里填写 Node 路径。");
    }
}

}  // namespace
}  // namespace quorvane_core::launch
