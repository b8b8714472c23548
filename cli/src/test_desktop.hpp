/*
 * Stands in for the desktop's control service in tests, answering HTTP requests from public fields
 * that the test fills in. A request passes the token check, then the canned answers, then the
 * built-in routes. Script runs advance by counting state requests instead of by time: starting one
 * resets the counter, each state request raises it, and both the run's state and its visible log
 * lines are computed from it. Requests are handled under a mutex, but the public fields have no
 * lock of their own, so set them while no request is under way.
 */
#pragma once
// A scripted desktop for the command-line tool's tests: the control routes
// over the loopback fake server, answering from records the test sets up,
// with a package script that runs for a number of polls and writes lines.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/client.hpp"
#include "testing/http_server.hpp"
#include "model/json.hpp"
#include "text/text.hpp"

namespace quorvane::fixture {

namespace model = quorvane_core::model;
namespace fake = quorvane_core::testing::fake;
using quorvane_core::text::Json;

// The path is built from p.name because the parameter has already been moved from. For "web" it is
// /work/web, which the expected listings rely on.
inline model::ProjectView project(std::string id, std::string name,
                                  model::RunStatus status = model::RunStatus::Idle) {
    model::ProjectView p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.path = "/work/" + p.name;
    p.build_type = model::BuildType::Node;
    p.run.project_id = p.id;
    p.run.status = status;
    return p;
}

// A package script: `total` lines, `per_poll` more of them visible after each
// state request; running while fewer than `running_polls` state requests
// have been answered. `vanish_after`: state requests after which the run is gone.
struct ScriptPlan {
    std::string script = "build";
    uint64_t total = 3;
    uint64_t per_poll = 3;
    // With first 1, per_poll 2 and total 5, the visible lines after successive state requests are
    // 1, 3, 5 and then 5 again.
    std::optional<uint64_t> first;  // visible after the first state request (default per_poll)
    // The request being answered is counted too, so with 1 the first state request already reports
    // the end.
    int running_polls = 1;
    std::optional<int32_t> exit_code = 0;
    std::string error_message;
    // With 2, the third state request answers null as if no script had been run.
    std::optional<int> vanish_after;
};

// Declare it in the test, fill in the records, then pass discovery_json() or client() to the code
// under test. Its port stops being served when the object goes away.
class TestDesktop {
public:
    std::vector<model::ProjectView> projects;
    std::vector<model::GroupView> groups;
    std::map<std::string, std::vector<model::RunConfig>> configs;  // by project id
    std::vector<std::string> profiles;
    model::RunSnapshot answer_snapshot;  // what start/stop/status/forget answer
    model::GroupActionResult group_result;
    model::LogBatch log_batch;
    ScriptPlan plan;
    // Starting a script sets this; while it is false, a state request answers null.
    bool has_script = false;
    std::string token = "secret-token";
    // Raw answers by "METHOD path" (query cut off), taking precedence.
    std::map<std::string, std::string> canned;

    // The handler captures this, so the object has to stay where it was built. The server is the
    // last member, which means the mutex and counter exist before a request can come in.
    TestDesktop() : server_([this](const fake::Request& r) { return handle(r); }) {}

    uint16_t port() const { return server_.port(); }
    // A client of this desktop with the current token, made afresh per call.
    quorvane_core::client::Client& client() const {
        // Replaces the client of the previous call, so a reference obtained earlier does not keep
        // the old client or its token.
        client_.emplace(quorvane_core::client::Client::from_info({port(), token}));
        return *client_;
    }
    std::vector<fake::Request> requests() const { return server_.requests(); }
    // "METHOD target" of every request, in order.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const auto& r : server_.requests()) out.push_back(r.method + " " + r.target);
        return out;
    }
    std::string discovery_json() const {
        return "{\"port\":" + std::to_string(port()) + ",\"token\":\"" + token + "\"}";
    }

private:
    mutable std::optional<quorvane_core::client::Client> client_;
    static std::string ok(const Json& data) { return fake::ok(quorvane_core::text::dump(data)); }

    // Derives the run from the counter and the plan; nothing about it is stored. Called from
    // handle(), which holds the mutex.
    model::ScriptRun script_state() const {
        model::ScriptRun s;
        // Uses the first project, whichever project id the request named.
        s.project_id = projects.empty() ? "" : projects[0].id;
        s.script = plan.script;
        s.started_at = "2026-01-01T00:00:00+00:00";
        s.running = state_polls_ < plan.running_polls;
        // End time, exit code and message stay unset while the script runs, so a reader cannot see
        // a result early.
        if (!s.running) {
            s.finished_at = "2026-01-01T00:00:01+00:00";
            s.exit_code = plan.exit_code;
            s.error_message = plan.error_message;
        }
        return s;
    }

    // Builds one page of script output from the after and tail values of the query. It takes no
    // lock itself because handle() already holds it, and the mutex is not recursive.
    std::string script_page(const std::string& query) {
        uint64_t after = 0, tail = 200;
        for (std::size_t pos = 0; pos < query.size();) {
            std::size_t amp = query.find('&', pos);
            // Cuts out one key=value pair; for after=3&tail=50 the first round gives after=3 and
            // the next starts behind the ampersand.
            std::string pair = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
            std::size_t eq = pair.find('=');
            if (pair.substr(0, eq) == "after") after = std::stoull(pair.substr(eq + 1));
            if (pair.substr(0, eq) == "tail") tail = std::stoull(pair.substr(eq + 1));
            if (amp == std::string::npos) break;
            pos = amp + 1;
        }
        uint64_t polls = static_cast<uint64_t>(state_polls_);
        // Zero polls is handled apart, since polls - 1 on an unsigned zero would wrap to a huge
        // number. The minimum keeps the count from passing total.
        uint64_t visible =
            polls == 0 ? 0 : std::min<uint64_t>(plan.total, plan.first.value_or(plan.per_poll) + plan.per_poll * (polls - 1));
        // Without after, the page holds the newest lines: 10 visible and tail 3 start at 8. With
        // after 5 it starts at 6.
        uint64_t first = after == 0 ? (visible > tail ? visible - tail + 1 : 1) : after + 1;
        model::LogBatch b;
        for (uint64_t seq = first; seq <= visible && b.lines.size() < tail; ++seq) {
            model::LogLine l;
            l.seq = seq;
            l.ts = "2026-01-01 00:00:00.000";
            l.stream = "stdout";
            l.level = "INFO";
            l.text = "line " + std::to_string(seq);
            b.lines.push_back(l);
        }
        // Names the newest visible line, also when the page is empty or was cut short by tail.
        b.last_seq = visible;
        return ok(model::to_json(b));
    }

    // The order of the checks matters: a bad token is refused even for a canned path, and a canned
    // answer replaces a built-in route, including its check for a known project.
    std::string handle(const fake::Request& r) {
        std::lock_guard lock(mu_);
        if (r.header("authorization") != "Bearer " + token) return fake::failure(401, "访问令牌无效");
        // Without a question mark find gives npos, and substr then keeps the whole target.
        std::string path = r.target.substr(0, r.target.find('?'));
        std::string query = r.target.find('?') == std::string::npos ? "" : r.target.substr(r.target.find('?') + 1);
        auto c = canned.find(r.method + " " + path);
        if (c != canned.end()) return c->second;

        if (path == "/v1/projects") return ok(model::to_json(projects));
        if (path == "/v1/groups") return ok(model::to_json(groups));
        std::vector<std::string> seg;
        // Starts behind the leading slash, so /v1/projects/x/exec/logs splits into v1, projects,
        // x, exec and logs.
        for (std::size_t pos = 1; pos <= path.size();) {
            std::size_t slash = path.find('/', pos);
            if (slash == std::string::npos) slash = path.size();
            seg.push_back(path.substr(pos, slash - pos));
            pos = slash + 1;
        }
        // Group actions get the same prepared result whatever the group id or action is.
        if (seg.size() >= 4 && seg[1] == "groups") return ok(model::to_json(group_result));
        if (seg.size() < 4 || seg[1] != "projects") return fake::failure(404, "未找到项目");
        const std::string& id = seg[2];
        bool known = false;
        for (const auto& p : projects) known = known || p.id == id;
        if (!known) return fake::failure(404, "未找到项目");
        // Joins the action with its sub-action, giving for example exec/logs, so that the
        // comparisons below can match whole strings.
        std::string what = seg[3] + (seg.size() > 4 ? "/" + seg[4] : "");
        if (what == "status" || what == "start" || what == "restart" || what == "stop" || what == "forget")
            return ok(model::to_json(answer_snapshot));
        if (what == "logs") return ok(model::to_json(log_batch));
        // A project without an entry gets an empty list, because operator[] creates one.
        if (what == "configs") return ok(model::to_json(configs[id]));
        if (what == "profiles") {
            Json a = Json::array();
            for (const auto& p : profiles) a.push_back(p);
            return ok(a);
        }
        // Has to come before the plain exec branch, which would otherwise take the start for a
        // state request and count it.
        if (what == "exec" && r.method == "POST") {
            has_script = true;
            state_polls_ = 0;
            return ok(model::to_json(script_state()));
        }
        // Changes the plan itself, so the cancellation also marks later runs until the test resets
        // it. The counter is left alone: a script that is still running keeps reporting so, and
        // message and missing exit code show once its polls are used up.
        if (what == "exec/cancel") {
            plan.error_message = "已取消";
            plan.exit_code.reset();
            return ok(model::to_json(script_state()));
        }
        if (what == "exec") {
            if (!has_script) return ok(Json());
            // Counted before the answer is built, so this request is already included in the state
            // it returns and in the log lines visible afterwards.
            ++state_polls_;
            if (plan.vanish_after && state_polls_ > *plan.vanish_after) return ok(Json());
            return ok(model::to_json(script_state()));
        }
        if (what == "exec/logs") return script_page(query);
        return fake::failure(404, "未找到项目");
    }

    // Handles one request at a time, so the counter and the plan do not change halfway through an
    // answer.
    std::mutex mu_;
    // State requests since the last start; the log route reads it without raising it.
    int state_polls_ = 0;
    fake::FakeServer server_;  // last: stops before the state it reads goes away
};

}  // namespace quorvane::fixture
