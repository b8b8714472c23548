/*
 * Drives the command table that turns a command name and its JSON arguments into an engine call, a
 * window service or an answer made by the desktop itself. Most tests build a Fixture, send a
 * command through dispatch, then compare the Reply and the calls the fake engine recorded.
 * Expected names, calls and error texts are written out by hand, so a new command or a changed
 * wording has to be entered here too. Later tests use real parts: a login-item folder on disk, a
 * script on PATH, and an engine with its server. PATH and XDG_DATA_HOME belong to the whole
 * process, so the tests that change them restore them at their end.
 */
#include "commands.hpp"

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bridge_protocol.hpp"
#include "client/client.hpp"
#include "model/json.hpp"
#include "engine/engine.hpp"
#include "secrets/secret_store.hpp"
#include "server/engine_binding.hpp"
#include "test_fakes.hpp"

namespace {

using namespace quorvane_desktop_test;
namespace fs = std::filesystem;

// A full command context made from fakes. The context shares its pointers with the fields, so a
// test can change the fake engine or window after construction and the next dispatch sees it.
// Tables build a fresh one for each case, because the recorded calls add up over the fixture's
// life.
struct Fixture {
    std::shared_ptr<FakeOperations> ops = std::make_shared<FakeOperations>();
    std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
    std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
    std::shared_ptr<AppState> state = std::make_shared<AppState>();
    CommandContext ctx;
    Fixture() {
        state->engine = ops;
        state->updater = idle_updater();
        // No server is started for this; the number is only there for server_port to answer.
        state->server.port = 4711;
        // The last value is the configured site address, which decides what open_site accepts.
        ctx = CommandContext{state, app, std::make_shared<CliInstaller>(), window, "https://example.test"};
    }
    // Arguments come as JSON text, so a case can also send a bare null in place of an object.
    Reply run(std::string_view cmd, const char* args) { return dispatch(cmd, Json::parse(args), ctx); }
};

// The page's whole surface: every named command, and nothing else.
const char* const all_commands[] = {
    "list_projects", "add_project", "remove_project", "touch_project", "set_project_autostart", "reveal_project",
    "reveal_log", "package_version", "list_spring_profiles", "list_configs", "save_config", "duplicate_config",
    "delete_config", "start_project", "restart_project", "stop_project", "forget_project", "get_logs",
    "exec_script", "script_run", "script_logs", "cancel_script", "list_groups", "create_group", "rename_group",
    "delete_group", "add_group_member", "remove_group_member", "reorder_group_members", "set_group_member_config",
    "start_group", "stop_group", "restart_group", "server_port", "login_autostart_result", "open_site",
    "inspect_maven_home", "cli_install_status", "install_cli", "begin_window_drag", "updater_status",
    "check_for_updates", "request_focused_update_check", "download_update", "install_update",
    "shell.dialog.open", "shell.login_item.is_enabled", "shell.login_item.enable", "shell.login_item.disable"};
// The part of all_commands that has to work while ctx.state is null. The test below skips these
// names in its check for the state error, so a command that starts to read the state must leave
// this set or it goes unchecked.
const std::set<std::string> stateless = {"open_site",          "inspect_maven_home", "cli_install_status",
                                         "install_cli",        "begin_window_drag",  "shell.dialog.open",
                                         "shell.login_item.is_enabled", "shell.login_item.enable",
                                         "shell.login_item.disable"};

// The names lie close to real ones: another letter case, one more verb in the login-item family,
// and the empty text. Lookup is by exact name, and the refused name is put into the message as it
// came; for the empty one that gives "Command  not found" with two spaces.
TEST(Commands, UnknownNamesAreRefusedByName) {
    Fixture f;
    for (const char* name : {"foo", "List_projects", "shell.login_item.toggle", "start_dragging", ""}) {
        auto r = f.run(name, "{}");
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), "Command " + std::string(name) + " not found");
        EXPECT_FALSE(is_command(name));
    }
    // One fixture served all the names, so this covers the whole loop: no refused name reached the
    // engine.
    EXPECT_TRUE(f.ops->shown().empty());
}

TEST(Commands, WithoutTheStateOnlyTheStatelessCommandsRun) {
    Fixture f;
    f.ctx.state = nullptr;
    for (const char* name : all_commands) {
        ASSERT_TRUE(is_command(name)) << name;
        // The skip comes after the is_command check, so the stateless names are still proved to
        // exist.
        if (stateless.contains(name)) continue;
        // Only ids are sent, which is too little for some commands: get_logs also needs after and
        // limit. It still has to answer with the state error, so the state is checked before the
        // arguments are read.
        auto r = f.run(name, R"({"projectId":"p","groupId":"g"})");
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), state_not_managed(name));
    }
    EXPECT_TRUE(f.ops->shown().empty());
    // The address is not the configured one, so nothing is opened, yet the error shows that the
    // missing state was not the reason.
    EXPECT_FALSE(f.run("open_site", R"({"url":"https://other.test"})").error().starts_with("state"));
    // A bad Maven home is not a failed command: the reply succeeds and carries the problem under
    // its "error" key.
    auto maven = f.run("inspect_maven_home", R"({"path":"/nonexistent"})");
    ASSERT_TRUE(maven);
    EXPECT_TRUE(maven->contains("error"));
}

// Each case has a key that is absent or of the wrong type. The reply must name that key, and the
// fake engine must stay untouched, since arguments are read in full before the operation is
// called.
TEST(Commands, ArgumentFailuresNameKeyAndCommandAndCallNothing) {
    struct Case {
        const char* cmd;
        const char* args;
        const char* want;  // the whole text, or its start when it ends with "…"
    };
    // Some pairs are easy to confuse. With null for all the arguments, path counts as missing,
    // while a path that is itself null is a type error. For u64 keys 18446744073709551616 is 2^64,
    // one more than the type holds, and 1e3 is refused although its value is whole, because it is
    // written as a floating point number. In a list the wrong element is reported, so ["a",1]
    // names the integer 1.
    const Case cases[] = {
        {"get_logs", R"({"projectId":"x","after":0})",
         "invalid args `limit` for command `get_logs`: command get_logs missing required key limit"},
        {"get_logs", R"({"projectId":"x","after":-1,"limit":10})",
         "invalid args `after` for command `get_logs`: invalid type: integer `-1`, expected u64"},
        {"get_logs", R"({"projectId":"x","after":1.5,"limit":10})",
         "invalid args `after` for command `get_logs`: invalid type: floating point…"},
        {"script_logs", R"({"projectId":"x","after":0,"limit":1e3})", "invalid args `limit` for command `script_logs`: …"},
        {"get_logs", R"({"projectId":"x","after":"5","limit":10})",
         "invalid args `after` for command `get_logs`: invalid type: string \"5\", expected u64"},
        {"get_logs", R"({"projectId":"x","after":18446744073709551616,"limit":1})",
         "invalid args `after` for command `get_logs`: …"},
        {"get_logs", R"({"projectId":"x","after":0,"limit":1,"grep":7})",
         "invalid args `grep` for command `get_logs`: invalid type: integer `7`, expected a string"},
        {"add_project", R"({"path":null})",
         "invalid args `path` for command `add_project`: invalid type: null, expected a string"},
        {"add_project", "null", "invalid args `path` for command `add_project`: command add_project missing required key path"},
        {"start_project", R"({"projectId":5})", "invalid args `projectId` for command `start_project`: …"},
        {"start_project", R"({"projectId":"p","configId":false})", "invalid args `configId` for command `start_project`: …"},
        {"set_project_autostart", R"({"projectId":"p","enabled":"yes"})",
         "invalid args `enabled` for command `set_project_autostart`: invalid type: string \"yes\", expected a boolean"},
        {"reorder_group_members", R"({"groupId":"g","projectIds":["a",1]})",
         "invalid args `projectIds` for command `reorder_group_members`: invalid type: integer `1`, expected a string"},
        {"reorder_group_members", R"({"groupId":"g","projectIds":"a"})",
         "invalid args `projectIds` for command `reorder_group_members`: …"},
        // The optional config id comes before the script.
        {"exec_script", R"({"projectId":"p","configId":3})", "invalid args `configId` for command `exec_script`: …"},
        {"exec_script", R"({"projectId":"p"})",
         "invalid args `script` for command `exec_script`: command exec_script missing required key script"},
        {"save_config", R"({"config":{"name":"x"}})", "invalid args `config` for command `save_config`: missing field…"},
        {"open_site", "{}", "invalid args `url` for command `open_site`: command open_site missing required key url"},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto r = f.run(c.cmd, c.args);
        ASSERT_FALSE(r) << c.cmd << " " << c.args;
        std::string want = c.want;
        if (want.ends_with("…")) {
            // The ellipsis takes three bytes in UTF-8, so its length is measured, not taken as
            // one. What is left is compared as a prefix, which leaves the rest of the wording
            // open.
            want.resize(want.size() - std::string("…").size());
            EXPECT_TRUE(r.error().starts_with(want)) << r.error();
        } else {
            EXPECT_EQ(r.error(), want);
        }
        // The message after << is evaluated only when the check fails, that is when the list has
        // an entry, so front() is valid there.
        EXPECT_TRUE(f.ops->shown().empty()) << c.cmd << ": " << f.ops->shown().front();
    }
}

// The fake writes each call as text, with "-" for an optional argument that was not given.
TEST(Commands, ArgumentsReachTheOperationUnchangedAndInOrder) {
    struct Case {
        const char* cmd;
        const char* args;
        const char* call;
    };
    // A null and an absent key both arrive as "-", but an empty text stays empty: configId ""
    // gives start( p ,,dev), where the spaces around p are kept as well. Unknown keys such as
    // extra are ignored. The limit 18446744073709551615 is the largest u64 and must arrive digit
    // for digit, which a detour through a double would not allow.
    const Case cases[] = {
        {"start_project", R"({"projectId":"p","configId":null,"springProfile":null})", "start(p,-,-)"},
        {"start_project", R"({"projectId":"p","extra":1})", "start(p,-,-)"},
        {"start_project", R"({"projectId":" p ","configId":"","springProfile":"dev"})", "start( p ,,dev)"},
        {"restart_project", R"({"projectId":"p","configId":"c"})", "restart(p,c,-)"},
        {"get_logs", R"({"projectId":"p","after":0,"limit":18446744073709551615,"grep":"x"})",
         "logs(p,0,18446744073709551615,x,-)"},
        {"script_logs", R"({"projectId":"p","after":7,"limit":3,"level":"ERROR"})", "script_logs(p,7,3,-,ERROR)"},
        {"exec_script", R"({"projectId":"p","script":"build","version":"1.2.3"})", "exec_script(p,-,build,1.2.3)"},
        {"set_project_autostart", R"({"projectId":"p","enabled":false})", "set_project_autostart(p,false)"},
        {"reorder_group_members", R"({"groupId":"g","projectIds":["b","a"]})", "reorder_group_members(g,b|a)"},
        {"add_group_member", R"({"groupId":"g","projectId":"p","configId":null})", "add_group_member(g,p,-)"},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto r = f.run(c.cmd, c.args);
        auto calls = f.ops->shown();
        // Exactly one call is required, so a command that asked the engine twice would fail here,
        // and calls[0] is known to exist.
        ASSERT_EQ(calls.size(), 1u) << c.cmd << " " << c.args << " " << (r ? "" : r.error());
        EXPECT_EQ(calls[0], c.call);
    }
    Fixture f;
    // The config argument is a whole object, so it is built from the model and not typed as text.
    // Its id is never set, which is why the recorded call has nothing before the comma.
    model::RunConfig cfg;
    cfg.project_id = "p";
    cfg.name = "n";
    (void)dispatch("save_config", Json{{"config", model::to_json(cfg)}}, f.ctx);
    EXPECT_EQ(f.ops->shown(), std::vector<std::string>{"save_config(,n)"});
}

// Every key of a row carries a value of its own (a text key its own name),
// so a row that passes its keys in another order, or reads a key under
// another name, shows here as a different call.
TEST(Commands, EachKeyReachesItsOwnParameter) {
    const std::map<std::string, std::string> engine_calls = {
        {"list_projects", "list_projects()"},
        {"add_project", "add_project(path)"},
        {"remove_project", "remove_project(projectId)"},
        {"touch_project", "touch_project(projectId)"},
        {"set_project_autostart", "set_project_autostart(projectId,true)"},
        {"reveal_project", "reveal_project(projectId)"},
        {"reveal_log", "reveal_log(projectId)"},
        {"package_version", "package_version(projectId)"},
        {"list_spring_profiles", "list_spring_profiles(projectId)"},
        {"list_configs", "list_configs(projectId)"},
        {"save_config", "save_config(config-id,config-name)"},
        {"duplicate_config", "duplicate_config(configId)"},
        {"delete_config", "delete_config(configId)"},
        {"start_project", "start(projectId,configId,springProfile)"},
        {"restart_project", "restart(projectId,configId,springProfile)"},
        {"stop_project", "stop(projectId)"},
        {"forget_project", "forget(projectId)"},
        {"get_logs", "logs(projectId,7,3,grep,level)"},
        {"exec_script", "exec_script(projectId,configId,script,version)"},
        {"script_run", "script_run(projectId)"},
        {"script_logs", "script_logs(projectId,7,3,grep,level)"},
        {"cancel_script", "cancel_script(projectId)"},
        {"list_groups", "list_groups()"},
        {"create_group", "create_group(name)"},
        {"rename_group", "rename_group(groupId,name)"},
        {"delete_group", "delete_group(groupId)"},
        {"add_group_member", "add_group_member(groupId,projectId,configId)"},
        {"remove_group_member", "remove_group_member(groupId,projectId)"},
        {"reorder_group_members", "reorder_group_members(groupId,projectIds-1|projectIds-2)"},
        {"set_group_member_config", "set_group_member_config(groupId,projectId,configId)"},
        {"start_group", "start_group(groupId)"},
        {"stop_group", "stop_group(groupId)"},
        {"restart_group", "restart_group(groupId)"},
    };
    // Answered by the desktop itself or the window (their own tests below).
    const std::set<std::string> not_engine = {
        "server_port",       "login_autostart_result",       "open_site",       "inspect_maven_home",
        "cli_install_status", "install_cli",                 "begin_window_drag", "updater_status",
        "check_for_updates", "request_focused_update_check", "download_update", "install_update",
        "shell.dialog.open", "shell.login_item.is_enabled",   "shell.login_item.enable", "shell.login_item.disable"};
    // The id and name differ, so the recorded save_config(config-id,config-name) shows which field
    // went where.
    model::RunConfig cfg;
    cfg.id = "config-id";
    cfg.project_id = "p";
    cfg.name = "config-name";
    // Only keys that do not take plain text need a value here. The two numbers differ on purpose:
    // get_logs must record 7 for after and 3 for limit, and a swap would show as
    // logs(projectId,3,7,grep,level).
    const Json values = {{"after", 7u},
                         {"limit", 3u},
                         {"enabled", true},
                         {"projectIds", {"projectIds-1", "projectIds-2"}},
                         {"config", model::to_json(cfg)}};

    // The loop follows the manifest and not the tables above, so a command added to the manifest
    // fails until it is entered in one of them.
    auto manifest = Json::parse(command_manifest());
    for (const auto& c : manifest["commands"]) {
        std::string name = c["name"];
        auto want = engine_calls.find(name);
        if (want == engine_calls.end()) {
            EXPECT_TRUE(not_engine.contains(name)) << name << ": a command without its expected engine call";
            continue;
        }
        Json args = Json::object();
        // Optional keys are filled as well, so their parameters are checked too. For rename_group
        // the keys groupId and name become their own values, and the call must read
        // rename_group(groupId,name).
        for (const auto& k : c["keys"]) {
            std::string key = k["key"];
            args[key] = values.contains(key) ? values[key] : Json(key);
        }
        // A new fixture for each command keeps the recorded list down to the calls of that one
        // command.
        Fixture f;
        (void)dispatch(name, args, f.ctx);
        EXPECT_EQ(f.ops->shown(), std::vector<std::string>{want->second}) << name << " " << args.dump();
    }
}

// At exit the engine's runs end first, and only then does its store close.
TEST(Commands, TheStateClosesTheEnginesStoreAfterItsShutdown) {
    Fixture f;
    close_state(*f.state);
    // Comparing the whole list fixes the order and also rules out a repeated or additional call.
    EXPECT_EQ(f.ops->shown(), (std::vector<std::string>{"shutdown()", "close_store()"}));
}

TEST(Commands, WindowServicesRunOnTheWindowsThreadThroughItsPort) {
    // These names are tied to the window's thread; the caller learns from command_thread where a
    // command has to run.
    for (const char* name : {"shell.dialog.open", "shell.login_item.is_enabled", "shell.login_item.enable",
                             "shell.login_item.disable", "begin_window_drag"})
        EXPECT_EQ(command_thread(name), CommandThread::window) << name;
    // The last name is no command at all and still goes to the worker: routing follows exact
    // names, not the "shell." prefix.
    for (const char* name : {"list_projects", "install_cli", "open_site", "shell.login_item.toggle"})
        EXPECT_EQ(command_thread(name), CommandThread::worker) << name;

    Fixture f;
    EXPECT_EQ(*f.run("begin_window_drag", "{}"), Json(nullptr));
    EXPECT_EQ(f.window->drags, 1);

    // The dialog's request as the page made it; filters that are not filters
    // are passed over.
    f.window->picks = {"/home/u/web", std::nullopt};
    const char* folder = R"({"title":"选择","directory":true,"multiple":false,"defaultPath":"/srv",)"
                         R"("filters":[{"name":"Java","extensions":["jar",1]},3]})";
    // The fake hands out its picks in order, so this first request gets the folder and the next
    // one gets nullopt.
    EXPECT_EQ(*f.run("shell.dialog.open", folder), Json("/home/u/web"));
    ASSERT_EQ(f.window->requests.size(), 1u);
    const auto& req = f.window->requests[0];
    EXPECT_EQ(req.title, "选择");
    EXPECT_TRUE(req.directory);
    EXPECT_FALSE(req.multiple);
    EXPECT_EQ(req.default_path, "/srv");
    // The bare 3 in the filter list is dropped, and so is the 1 among the extensions, while the
    // good parts beside them are kept: one filter with just "jar" remains.
    ASSERT_EQ(req.filters.size(), 1u);
    EXPECT_EQ(req.filters[0].name, "Java");
    EXPECT_EQ(req.filters[0].extensions, std::vector<std::string>{"jar"});
    // A cancelled dialog answers null; a file dialog without a start.
    EXPECT_EQ(*f.run("shell.dialog.open", R"({"title":"t","directory":false,"multiple":true})"), Json(nullptr));
    EXPECT_FALSE(f.window->requests[1].directory);
    EXPECT_TRUE(f.window->requests[1].multiple);
    // A start that was not given stays nullopt and does not turn into an empty path.
    EXPECT_EQ(f.window->requests[1].default_path, std::nullopt);

    // The dialog answers when it closes, not when it opens.
    f.window->hold_dialogs = true;
    f.window->picks = {"/later"};
    std::vector<Reply> answers;
    // The callback writes to answers by reference, so the vector has to live until the held dialog
    // is answered below.
    dispatch_async("shell.dialog.open", Json::parse(R"({"title":"t","directory":true,"multiple":false})"), f.ctx,
                   [&](const Reply& r) { answers.push_back(r); });
    // Had the reply been sent when the dialog opened, the vector would already hold an entry here.
    EXPECT_TRUE(answers.empty());
    f.window->answer_dialog();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(*answers[0], Json("/later"));

    // Argument failures name the key; no dialog is shown.
    f.window->requests.clear();
    // Dialogs are still being held at this point, yet both failures come back at once, because the
    // arguments are checked before a dialog is requested.
    EXPECT_EQ(f.run("shell.dialog.open", R"({"directory":true,"multiple":false})").error(),
              "invalid args `title` for command `shell.dialog.open`: command shell.dialog.open missing required key "
              "title");
    EXPECT_EQ(f.run("shell.dialog.open", R"({"title":"t","directory":"yes","multiple":false})").error(),
              "invalid args `directory` for command `shell.dialog.open`: invalid type: string \"yes\", expected a "
              "boolean");
    EXPECT_TRUE(f.window->requests.empty());

    // Without the window (a worker's call) its services are not there.
    f.ctx.window = nullptr;
    // A known command without its window gets the same text as an unknown name, and the drag count
    // stays at the 1 from the first call.
    EXPECT_EQ(f.run("begin_window_drag", "{}").error(), "Command begin_window_drag not found");
    EXPECT_EQ(f.window->drags, 1);
}

// Follows the login item through its states: no folder configured, folder not yet made, on, off,
// and a folder that cannot be made.
TEST(Commands, LoginItemCommandsTurnTheWindowsLoginItemOnAndOff) {
    Fixture f;
    EXPECT_EQ(f.run("shell.login_item.is_enabled", "{}").error(), "no login item");
    // mkdtemp replaces the X characters in place, so it needs a writable string, which afterwards
    // holds the real folder name.
    std::string tmpl = (fs::temp_directory_path() / "qv-cmd-login-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    // This folder does not exist yet. The query must take that as "off", not as an error, and
    // enable has to create the folder before it writes the entry.
    f.window->login_dir = fs::path(tmpl) / "autostart";
    EXPECT_EQ(*f.run("shell.login_item.is_enabled", "{}"), Json(false));
    EXPECT_EQ(*f.run("shell.login_item.enable", "{}"), Json(nullptr));
    EXPECT_TRUE(fs::exists(*f.window->login_dir / "Quorvane.desktop"));
    EXPECT_EQ(*f.run("shell.login_item.is_enabled", "{}"), Json(true));
    EXPECT_EQ(*f.run("shell.login_item.disable", "{}"), Json(nullptr));
    EXPECT_EQ(*f.run("shell.login_item.is_enabled", "{}"), Json(false));
    // A file where the folder belongs: the system's text.
    fs::remove_all(tmpl);
    // The temporary stream closes at the end of the statement, so a plain file now stands where
    // the parent folder was. Creating "autostart" below it then fails with error 20.
    std::ofstream(tmpl) << "x";
    f.window->login_dir = fs::path(tmpl) / "autostart";
    EXPECT_EQ(f.run("shell.login_item.enable", "{}").error(), "Not a directory (os error 20)");
    fs::remove(tmpl);
}

TEST(Commands, AnswersAreTheJsonFormsOrTheErrorsDisplayText) {
    Fixture f;
    // With no script set in the fake the answer is null; once one is set below, the same command
    // answers an object.
    EXPECT_EQ(*f.run("script_run", R"({"projectId":"p"})"), Json(nullptr));
    f.ops->script = model::ScriptRun{.project_id = "p", .script = "build"};
    EXPECT_EQ(f.run("script_run", R"({"projectId":"p"})")->at("script"), "build");
    EXPECT_EQ(*f.run("remove_project", R"({"projectId":"p"})"), Json(nullptr));
    f.ops->spring_profiles = {"dev", "prod"};
    EXPECT_EQ(*f.run("list_spring_profiles", R"({"projectId":"p"})"), Json::parse(R"(["dev","prod"])"));
    // From here the fake engine refuses, and the reply carries the error's display text. The
    // commands after stop_project are answered without the engine, so the refusal does not touch
    // them.
    f.ops->refuse = Error::not_found();
    EXPECT_EQ(f.run("stop_project", R"({"projectId":"p"})").error(), "未找到项目");
    EXPECT_EQ(*f.run("server_port", "{}"), Json(4711));
    EXPECT_EQ(*f.run("login_autostart_result", "{}"), Json::parse(R"({"pending":false,"errors":[]})"));
    EXPECT_EQ(*f.run("begin_window_drag", "{}"), Json(nullptr));
}

TEST(Commands, UpdaterCommandsPassTheUpdatersAnswers) {
    Fixture f;
    // Asking for the status does two things: it answers the value and also emits it once as an
    // event. Both must be equal, so the page sees the same state whichever one it reads.
    auto st = f.run("updater_status", "{}");
    ASSERT_TRUE(st);
    EXPECT_EQ(*st, Json::parse(R"({"state":"idle","currentVersion":"0.1.1"})"));
    ASSERT_EQ(f.app->events.size(), 1u);
    EXPECT_EQ(f.app->events[0].first, "updater:status");
    EXPECT_EQ(f.app->events[0].second, *st);
    EXPECT_EQ(*f.run("request_focused_update_check", "{}"), Json(nullptr));
    // With the updater idle there is nothing to install, but the command itself succeeds. The
    // refusal sits inside the value as ok false with a message, so a caller has to look at ok and
    // not just at the reply.
    auto inst = f.run("install_update", "{}");
    ASSERT_TRUE(inst);
    EXPECT_EQ(inst->at("ok"), false);
    EXPECT_TRUE(inst->at("message").is_string());
}

// A folder with a fake xdg-open that records its arguments, first on PATH.
class OpenSite : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qv-site-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // The value is copied into a string because a later setenv may invalidate the pointer that
        // getenv returned.
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    }
    void TearDown() override {
        ::setenv("PATH", old_path.c_str(), 1);
        fs::remove_all(dir);
    }
    // Writes the script anew with the wanted exit code. It appends one line per run, so a second
    // run would show in the log. PATH gets the test's folder in front and keeps the old entries
    // behind it; calling this twice is harmless, since it builds on old_path and not on the
    // current PATH.
    void fake_opener(int code) {
        std::ofstream(dir / "xdg-open") << "#!/bin/sh\necho \"$@\" >> '" << (dir / "log").string() << "'\nexit " << code
                                        << "\n";
        // Without the execute permission the script could not be run as a program.
        fs::permissions(dir / "xdg-open", fs::perms::owner_all);
        ::setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
    }
    // A log that was never written reads as empty text, which is how the cases below see that
    // nothing was run.
    std::string opened() {
        std::ifstream in(dir / "log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir;
    std::string old_path;
};

TEST_F(OpenSite, OnlyTheConfiguredAddressesAreOpened) {
    struct Case {
        std::string url;
        const char* opened;  // null: nothing run
        const char* error;   // null: answers null
    };
    const Case cases[] = {
        {" https://example.test// ", "https://example.test\n", nullptr},
        {"https://example.test/tavilex/", "https://example.test/quorvane\n", nullptr},
        {"\u3000https://example.test/quorvane\t", "https://example.test/quorvane\n", nullptr},
        {"HTTPS://EXAMPLE.TEST", nullptr, "无法打开这个地址"},
        {"https://example.test/?a", nullptr, "无法打开这个地址"},
        {"https://example.test/other", nullptr, "无法打开这个地址"},
        {"", nullptr, "无法打开这个地址"},
        {"///", nullptr, "无法打开这个地址"},
    };
    fake_opener(0);
    for (const auto& c : cases) {
        // The script appends, so the line of the case before must go first.
        fs::remove(dir / "log");
        Fixture f;
        // Building the JSON with dump takes care of escaping the tab. The temporary string lives
        // until the end of the statement, so its c_str() is valid throughout run.
        auto r = f.run("open_site", Json{{"url", c.url}}.dump().c_str());
        EXPECT_EQ(opened(), c.opened ? c.opened : "") << c.url;
        if (c.error) {
            ASSERT_FALSE(r) << c.url;
            EXPECT_EQ(r.error(), c.error);
        } else {
            ASSERT_TRUE(r) << c.url << ": " << r.error();
            EXPECT_EQ(*r, Json(nullptr));
        }
    }
}

TEST_F(OpenSite, OpenerFailuresAreReported) {
    Fixture f;
    // An opener that starts but exits with 1 gives the plain message, without a system reason.
    fake_opener(1);
    EXPECT_EQ(f.run("open_site", R"({"url":"https://example.test"})").error(), "无法打开网页");
    ::setenv("PATH", dir.string().c_str(), 1);
    // PATH now holds only the test's folder, so once the script is gone no xdg-open of the system
    // can be found either, and the start fails with error 2.
    fs::remove(dir / "xdg-open");
    EXPECT_EQ(f.run("open_site", R"({"url":"https://example.test"})").error(),
              "无法打开网页: No such file or directory (os error 2)");
}

// The table against the real engine and control server.
TEST(Commands, RealEngineAndServer) {
    std::string tmpl = (fs::temp_directory_path() / "qv-cmd-engine-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    fs::path root = tmpl;
    // The variable is redirected before the engine and the server start, so that the server's info
    // file is written below the temporary root and not among the user's own data.
    std::string old_data = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);

    auto engine = quorvane_core::engine::Engine::open_at(root / "quorvane.db",
                                                         std::make_shared<quorvane_core::secrets::MemorySecretStore>());
    ASSERT_TRUE(engine) << engine.error().display();
    auto server = quorvane_core::server::start_server(*engine);
    ASSERT_TRUE(server) << server.error().display();
    auto state = std::make_shared<AppState>();
    state->engine = *engine;
    state->server = *server;
    state->updater = idle_updater();
    // The empty braces leave the window out; no command in this test needs it.
    CommandContext ctx{state, std::make_shared<FakeApp>(), std::make_shared<CliInstaller>(), {}, "https://example.test"};

    auto info = quorvane_core::client::load_server_info(root / "data" / "app.quorvane.desktop");
    ASSERT_TRUE(info);
    // The port in the state must be the one the server published in its info file. A null argument
    // value stands for a command without arguments.
    EXPECT_EQ(*dispatch("server_port", nullptr, ctx), Json(info->port));
    EXPECT_EQ(*dispatch("list_projects", nullptr, ctx), Json::array());

    fs::create_directories(root / "web");
    // The stream is a temporary and closes here, so the file is complete on disk before
    // add_project reads it.
    std::ofstream(root / "web" / "package.json") << R"({"name":"web","version":"1.0.0","scripts":{"start":"node s.js"}})";
    auto added = dispatch("add_project", Json{{"path", (root / "web").string()}}, ctx);
    ASSERT_TRUE(added) << added.error();
    std::string id = added->at("id");
    EXPECT_EQ(*dispatch("script_run", Json{{"projectId", id}}, ctx), Json(nullptr));
    // The page's "after 0" reads from the start of the buffer; after a line
    // the buffer does not have, the page is told to start over.
    for (const auto& cmd : {"get_logs", "script_logs"}) {
        // Nothing has run yet, so the buffer is empty and lastSeq is 0. After 0 fits that and
        // gives reset false; after 5 lies beyond it and gives reset true.
        auto from_start = dispatch(cmd, Json{{"projectId", id}, {"after", 0u}, {"limit", 10u}}, ctx);
        ASSERT_TRUE(from_start) << cmd << ": " << from_start.error();
        EXPECT_EQ(*from_start, Json::parse(R"({"lines":[],"reset":false,"lastSeq":0})")) << cmd;
        auto later = dispatch(cmd, Json{{"projectId", id}, {"after", 5u}, {"limit", 10u}}, ctx);
        ASSERT_TRUE(later) << cmd << ": " << later.error();
        EXPECT_EQ(*later, Json::parse(R"({"lines":[],"reset":true,"lastSeq":0})")) << cmd;
    }
    EXPECT_EQ(dispatch("list_projects", nullptr, ctx)->size(), 1u);
    // The page's envelopes carry exactly the text of those values, whether
    // the answer was written as text or built as a value.
    struct Call { const char* cmd; Json args; };
    // The last two entries fail on purpose, one on an unknown project and one on missing keys, so
    // the error envelope is compared as well.
    const Call calls[] = {
        {"list_projects", nullptr},
        {"list_groups", nullptr},
        {"get_logs", Json{{"projectId", id}, {"after", 0}, {"limit", 800}, {"grep", nullptr}, {"level", nullptr}}},
        {"list_configs", Json{{"projectId", id}}},
        {"script_run", Json{{"projectId", id}}},
        {"list_spring_profiles", Json{{"projectId", id}}},
        {"server_port", nullptr},
        {"stop_project", Json{{"projectId", "missing"}}},
        {"get_logs", Json{{"projectId", id}}},
    };
    for (const auto& c : calls) {
        auto value = dispatch(c.cmd, c.args, ctx);
        // The command runs twice, once for the value and once for the envelope. An entry in this
        // list must therefore answer the same both times, as reads and refused calls do here.
        EXPECT_EQ(dispatch_envelope(c.cmd, c.args, ctx), value ? ok_envelope(*value) : error_envelope(value.error()))
            << c.cmd;
    }
    EXPECT_EQ(*dispatch("remove_project", Json{{"projectId", id}}, ctx), Json(nullptr));
    // The id was valid until the removal just above, so this shows that the engine no longer knows
    // the project.
    EXPECT_EQ(dispatch("stop_project", Json{{"projectId", id}}, ctx).error(), "未找到项目");

    // The state is closed while the root still exists, so the check below proves that closing
    // removed server.json, and not the clean-up at the end.
    close_state(*state);
    EXPECT_FALSE(fs::exists(root / "data" / "app.quorvane.desktop" / "server.json"));
    if (old_data.empty()) ::unsetenv("XDG_DATA_HOME");
    else ::setenv("XDG_DATA_HOME", old_data.c_str(), 1);
    fs::remove_all(root);
}

}  // namespace
