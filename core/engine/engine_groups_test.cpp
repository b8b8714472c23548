// Groups: names, membership, and start/stop/restart of real child processes
// with their outcome lists.

#include <unistd.h>

#include "engine/groups.hpp"
#include "engine/test_engine.hpp"

namespace quorvane_core::engine::testing {
namespace {

using model::GroupMemberOutcome;
using model::RunStatus;

// "name:outcome:message" per member result, in result order.
std::vector<std::string> outcomes(const Result<model::GroupActionResult>& r) {
    // A failed call is reported as a test failure and gives an empty list. An empty message leaves
    // the closing colon, as in "a:started:".
    std::vector<std::string> out;
    EXPECT_TRUE(r) << r.error().display();
    if (!r) return out;
    for (const auto& m : r->results) out.push_back(m.name + ":" + std::string(model::to_text(m.outcome)) + ":" + m.message);
    return out;
}

// Gives "a/qa" for a member whose chosen configuration has a name and plain "b" for one without,
// in member order.
std::vector<std::string> member_names(const Result<model::GroupView>& v) {
    std::vector<std::string> out;
    EXPECT_TRUE(v) << v.error().display();
    if (v)
        for (const auto& m : v->members) out.push_back(m.name + (m.config_name.empty() ? "" : "/" + m.config_name));
    return out;
}

TEST(GroupNames, TrimmedAndChecked) {
    struct Case {
        std::string in;
        std::string want;  // the stored name, or the error text
        bool ok;
    };
    // Eighty characters of three bytes each, 240 bytes in all. It is accepted while one more
    // letter is refused, so the limit counts characters and not bytes.
    const std::string eighty = [] {
        std::string s;
        for (int i = 0; i < 80; ++i) s += "组";
        return s;
    }();
    // Trimming comes before the newline check: the newline at the end of the first name is
    // stripped, and only one inside a name is refused. Trimming also covers the ideographic space,
    // the no-break space and U+0085. The name with a NUL is built with its length, since a plain
    // literal would end at "a".
    const std::vector<Case> cases = {
        {"  后端服务 \n", "后端服务", true},
        {"\u3000\u00A0api\u0085", "api", true},
        {eighty, eighty, true},
        {eighty + "x", "分组名称过长", false},
        {" \t\u3000", "分组名称不能为空", false},
        {"", "分组名称不能为空", false},
        {"前端\n后端", "分组名称不能包含换行", false},
        {"a\rb", "分组名称不能包含换行", false},
        {std::string("a\0b", 3), "分组名称不能包含换行", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto r = clean_group_name(c.in);
        // Ends the test on a mismatch, because the next line reads the value or the error
        // according to what the case expects.
        ASSERT_EQ(r.has_value(), c.ok);
        EXPECT_EQ(c.ok ? *r : r.error().display(), c.want);
        if (!c.ok) {
            EXPECT_EQ(r.error().kind, ErrorKind::Invalid);
        }
    }
}

// Opens an engine without projects; each test adds its own, so that their order and configurations
// are plain to see.
class GroupsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        open_engine();
    }
    std::string group(std::string_view name) {
        auto g = engine->create_group(name);
        EXPECT_TRUE(g) << g.error().display();
        return g ? g->id : std::string();
    }
    // A failed assertion here leaves only this helper, not the test that called it.
    void member(const std::string& g, const std::string& p, std::optional<std::string_view> cfg = std::nullopt) {
        auto v = engine->add_group_member(g, p, cfg);
        ASSERT_TRUE(v) << v.error().display();
    }
    // A second configuration of the project, saved directly.
    std::string extra_config(const std::string& project, const std::string& name) {
        // Saved past the engine with a new id and without the default flag, so the project keeps
        // its present default. The jar path is taken over from the project's first configuration.
        model::RunConfig c = model::RunConfig::new_default(project, "");
        c.id = new_id().value();
        c.name = name;
        c.is_default = false;
        auto cfg = engine->list_configs(project);
        if (cfg && !cfg->empty()) c.jar_path = (*cfg)[0].jar_path;
        EXPECT_TRUE(direct_store().save_config(c, true));
        return c.id;
    }
    // Gives 0 when there is no process, so tests check for a positive pid before passing it to
    // kill.
    pid_t pid_of(const std::string& id) { return static_cast<pid_t>(status_of(id).pid.value_or(0)); }
};

TEST_F(GroupsTest, MembershipEdits) {
    std::string a = add_project({.name = "a"}), b = add_project({.name = "b"});
    std::string g1 = group("一组"), g2 = group("二组");
    std::string a_qa = extra_config(a, "qa");
    std::string b_cfg = configs[b];

    // The spaces around the id are there to show that a chosen configuration is trimmed before it
    // is looked up.
    member(g1, a, "  " + a_qa + " ");
    member(g1, b);
    EXPECT_EQ(member_names(engine->group_view(g1)), (std::vector<std::string>{"a/qa", "b"}));
    // Moving without a configuration keeps the former choice, at the end.
    member(g2, b);
    // A project is in one group at a time, so adding it to the second takes it out of the first.
    // With b moved before a, the order becomes b, a, and a still carries "qa" although none was
    // given.
    member(g2, a);
    EXPECT_EQ(member_names(engine->group_view(g2)), (std::vector<std::string>{"b", "a/qa"}));
    EXPECT_TRUE(engine->group_view(g1)->members.empty());

    struct Refusal {
        const char* what;
        std::function<Status()> call;
        std::string text;
        ErrorKind kind;
    };
    // Drops the view and keeps the error, so calls that return a view and calls that return a
    // plain status fit in one table.
    auto status_of_view = [](const Result<model::GroupView>& v) -> Status {
        if (!v) return fail(v.error());
        return {};
    };
    // These rely on the state reached above: the first group is empty and the second holds b, then
    // a. Only the unknown project is NotFound; a missing group is Invalid.
    const std::vector<Refusal> refusals = {
        {"configuration of another project", [&] { return status_of_view(engine->add_group_member(g2, a, b_cfg)); },
         "配置不属于该项目", ErrorKind::Invalid},
        {"unknown configuration", [&] { return status_of_view(engine->set_group_member_config(g2, a, "nope")); },
         "未找到启动配置", ErrorKind::Invalid},
        {"unknown project", [&] { return status_of_view(engine->add_group_member(g2, "nope", std::nullopt)); },
         "未找到项目", ErrorKind::NotFound},
        {"unknown group on add", [&] { return status_of_view(engine->add_group_member("nope", a, std::nullopt)); },
         "未找到分组", ErrorKind::Invalid},
        {"not a member", [&] { return status_of_view(engine->remove_group_member(g1, a)); },
         "该项目不在这个分组里", ErrorKind::Invalid},
        {"member config of a non-member", [&] { return status_of_view(engine->set_group_member_config(g1, a, "")); },
         "该项目不在这个分组里", ErrorKind::Invalid},
        {"incomplete order", [&] { return status_of_view(engine->reorder_group_members(g2, {a})); },
         "成员顺序不完整", ErrorKind::Invalid},
        {"rename a missing group", [&] { return status_of_view(engine->rename_group("nope", "x")); }, "未找到分组",
         ErrorKind::Invalid},
        {"rename to a blank name", [&] { return status_of_view(engine->rename_group(g1, " ")); },
         "分组名称不能为空", ErrorKind::Invalid},
        {"delete a missing group", [&] { return engine->delete_group("nope"); }, "未找到分组", ErrorKind::Invalid},
        {"view of a missing group", [&] { return status_of_view(engine->group_view("nope")); }, "未找到分组",
         ErrorKind::Invalid},
    };
    // The calls run here, one after another, and none may change anything: the checks after the
    // loop still expect a as the second member.
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        auto st = r.call();
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().display(), r.text);
        EXPECT_EQ(st.error().kind, r.kind);
    }

    // A blank choice clears it; the view then shows neither id nor name.
    auto cleared = engine->set_group_member_config(g2, a, "  ");
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->members[1].config_id, "");
    EXPECT_EQ(cleared->members[1].config_name, "");
    // An order must name the group's full membership, so {a, b} passes where {a} alone was
    // refused. The name is now "a" without "/qa" because the choice was just cleared.
    EXPECT_EQ(member_names(engine->reorder_group_members(g2, {a, b})), (std::vector<std::string>{"a", "b"}));

    auto renamed = engine->rename_group(g2, "  新名字 ");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->name, "新名字");
    EXPECT_EQ(member_names(engine->remove_group_member(g2, a)), (std::vector<std::string>{"b"}));
    ASSERT_TRUE(engine->delete_group(g2));
    auto all = engine->list_groups();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ((*all)[0].name, "一组");
    // Deleting the group ended b's membership, but the project can still be looked up.
    EXPECT_TRUE(project(b));  // members go, projects stay
}

// Three members, the second of which cannot start (its secret is missing).
TEST_F(GroupsTest, StartStopAndRestartWithAFailingMember) {
    std::string a = add_project({.name = "a"});
    // The variable is marked secret but has neither a value nor a stored item, so each start of b
    // fails while reading its variables, before there is a process.
    std::string b = add_project({.name = "b", .tweak = [](model::RunConfig& c) {
                                     c.env_vars = {{"TOKEN", "", true, false}};
                                 }});
    std::string c = add_project({.name = "c"});
    std::string g = group("全部");
    for (const auto& p : {a, b, c}) member(g, p);
    const std::string b_fails = "b:failed:环境变量 TOKEN 的秘密值不存在，请重新填写";

    // The failure in the middle is recorded and c is still started: one member's error does not
    // end the group action.
    EXPECT_EQ(outcomes(engine->start_group(g)), (std::vector<std::string>{"a:started:", b_fails, "c:started:"}));
    pid_t a_pid = pid_of(a), c_pid = pid_of(c);
    ASSERT_GT(a_pid, 0);
    ASSERT_GT(c_pid, 0);
    // Running members are skipped, not started twice.
    EXPECT_EQ(outcomes(engine->start_group(g)),
              (std::vector<std::string>{"a:skipped:已在启动、运行或停止中", b_fails, "c:skipped:已在启动、运行或停止中"}));
    // An unchanged pid shows that the second call left the running process alone.
    EXPECT_EQ(pid_of(a), a_pid);

    // Restart: stops in reverse, then starts in order with fresh processes.
    EXPECT_EQ(outcomes(engine->restart_group(g)), (std::vector<std::string>{"a:restarted:", b_fails, "c:restarted:"}));
    // Signal 0 delivers nothing and only asks whether the process exists; a nonzero answer means
    // the old one is gone by the time the restart returns.
    EXPECT_NE(::kill(a_pid, 0), 0);
    EXPECT_NE(::kill(c_pid, 0), 0);
    EXPECT_NE(pid_of(a), a_pid);

    // Stop answers from the last member to the first.
    pid_t a2 = pid_of(a);
    // A member that is not running counts as skipped, not failed, so b's earlier failure to start
    // does not show up here.
    EXPECT_EQ(outcomes(engine->stop_group(g)), (std::vector<std::string>{"c:stopped:", "b:skipped:未在运行", "a:stopped:"}));
    EXPECT_NE(::kill(a2, 0), 0);
    EXPECT_EQ(status_of(a).status, RunStatus::Stopped);
    EXPECT_EQ(outcomes(engine->stop_group(g)),
              (std::vector<std::string>{"c:skipped:未在运行", "b:skipped:未在运行", "a:skipped:未在运行"}));
    auto missing = engine->start_group("nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "未找到分组");
    // A group without members is a success with no results, unlike the unknown group above.
    EXPECT_TRUE(engine->start_group(group("空"))->results.empty());
}

// Members start in member order: each start is spawned before the next.
TEST_F(GroupsTest, MembersStartInMemberOrder) {
    std::string first = add_project({.name = "first"}), second = add_project({.name = "second"});
    std::string g = group("顺序");
    // Added in the opposite order and then rearranged, so the result can match only if the start
    // follows the member order and not the order of adding.
    member(g, second);
    member(g, first);
    ASSERT_TRUE(engine->reorder_group_members(g, {first, second}));
    auto r = engine->start_group(g);
    EXPECT_EQ(outcomes(r), (std::vector<std::string>{"first:started:", "second:started:"}));
    // Each start waits for its spawn, so the first began strictly earlier.
    EXPECT_LT(status_of(first).started_at, status_of(second).started_at);
    ASSERT_TRUE(engine->stop_group(g));
}

// A restart stops the members from the last to the first (each writes its
// name when asked to end), then starts them in member order.
TEST_F(GroupsTest, RestartStopsInReverseMemberOrder) {
    fs::path order = root / "order";
    auto script = [&](const char* name) {
        // The sleep runs in the background with wait because a shell handles a trap only after its
        // foreground command ends, while wait is interrupted at once. "ready" is printed after the
        // trap is set, so seeing it in the log means the script will answer TERM.
        return "trap 'echo " + std::string(name) + " >> " + order.string() + "; exit 0' TERM; echo ready; sleep 30 & wait";
    };
    std::string first = add_project({.name = "first", .script = script("first")});
    std::string second = add_project({.name = "second", .script = script("second")});
    std::string g = group("顺序");
    member(g, first);
    member(g, second);
    EXPECT_EQ(outcomes(engine->start_group(g)), (std::vector<std::string>{"first:started:", "second:started:"}));
    // Without this wait the restart could send TERM before a trap is in place, and that member's
    // name would never be written.
    ASSERT_TRUE(wait_until([&] { return log_has(first, "ready") && log_has(second, "ready"); }));

    EXPECT_EQ(outcomes(engine->restart_group(g)), (std::vector<std::string>{"first:restarted:", "second:restarted:"}));
    std::ifstream in(order);
    std::string written((std::istreambuf_iterator<char>(in)), {});
    // The stopped processes have written one line each, last member first. The new processes have
    // not been asked to end yet, so they add nothing.
    EXPECT_EQ(written, "second\nfirst\n");
    EXPECT_LT(status_of(first).started_at, status_of(second).started_at);
}

// A chosen configuration that no longer exists falls back to the default
// with a note; when that start fails the note leads the message.
TEST_F(GroupsTest, MissingChosenConfigurationFallsBackToTheDefault) {
    std::string a = add_project({.name = "a"});
    std::string b = add_project({.name = "b", .tweak = [](model::RunConfig& c) {
                                     c.env_vars = {{"TOKEN", "", true, false}};
                                 }});
    std::string g = group("回退");
    member(g, a);
    member(g, b);
    // Written straight into the table, because the engine refuses an unknown configuration and
    // clears the choice when one is deleted. Both members now point at an id that does not exist.
    ASSERT_TRUE(raw(direct_store()).exec("UPDATE group_member SET config_id = 'gone'"));
    auto view = engine->group_view(g);
    ASSERT_TRUE(view);
    // The view keeps the dangling id and leaves the name empty, which sets it apart from a cleared
    // choice, where both are empty.
    EXPECT_EQ(view->members[0].config_id, "gone");
    EXPECT_EQ(view->members[0].config_name, "");
    const std::string note = "绑定的启动配置已删除，已改用默认配置";
    // For a the note is the whole message. For b it comes first, followed by a full stop and the
    // reason the default configuration could not start either.
    EXPECT_EQ(outcomes(engine->start_group(g)),
              (std::vector<std::string>{"a:started:" + note,
                                        "b:failed:" + note + "。环境变量 TOKEN 的秘密值不存在，请重新填写"}));
    // The run records the configuration it really used, the project's default, and not the missing
    // one.
    EXPECT_EQ(status_of(a).config_id, configs[a]);
    ASSERT_TRUE(engine->stop(a));
}

// A run the engine cannot prove its own is never started over nor signalled.
TEST_F(GroupsTest, UnprovenRunIsReportedFailed) {
    // The engine is closed and dropped first, because stored runs are taken over only on opening.
    // The record has to be in the database before open_engine() below.
    engine->shutdown();
    engine.reset();
    std::string a = add_project({.name = "a"}), u = add_project({.name = "u"});
    put_unproven_run(u);
    open_engine();
    std::string g = group("混合");
    member(g, a);
    member(g, u);
    // The member with the unproven record is passed over with a reason, and the other member is
    // handled as usual.
    EXPECT_EQ(outcomes(engine->start_group(g)),
              (std::vector<std::string>{"a:started:", "u:failed:已有一条无法确认归属的运行记录，已跳过"}));
    EXPECT_EQ(outcomes(engine->restart_group(g)),
              (std::vector<std::string>{"a:restarted:", "u:failed:无法确认进程归属，已跳过"}));
    EXPECT_EQ(outcomes(engine->stop_group(g)), (std::vector<std::string>{"u:failed:无法确认进程归属，已跳过", "a:stopped:"}));
    // After a start, a restart and a stop the status is still Unknown: none of the three replaced
    // the record or marked it as stopped.
    EXPECT_EQ(status_of(u).status, RunStatus::Unknown);
}

}  // namespace
}  // namespace quorvane_core::engine::testing
