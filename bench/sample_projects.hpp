#pragma once
// The answer the control server gives for a list of fifty running Node
// projects, shaped like the ones the test host lists: what the command-line
// benchmarks decode and print.

#include <string>
#include <vector>

#include "model/json.hpp"

namespace qv_bench {

inline std::string project_list_answer() {
    std::vector<quorvane_core::model::ProjectView> list;
    for (int i = 0; i < 50; ++i) {
        quorvane_core::model::ProjectView p;
        std::string n = std::to_string(i);
        p.id = std::string(30, 'a') + (n.size() < 2 ? "0" + n : n);
        p.name = "p-" + n;
        p.path = "/tmp/qv-peers-k2j3h4/src-" + n + "/p-" + n;
        p.build_type = quorvane_core::model::BuildType::Node;
        p.launcher = "npm";
        p.scripts = {"dev"};
        p.script_commands = {{"dev", "exec sleep 86400"}};
        p.created_at = "2026-12-17T14:58:40.074185873+00:00";
        p.last_used_at = "2026-12-17T14:58:43.378996680+00:00";
        p.run.project_id = p.id;
        p.run.instance_id = std::string(32, 'b');
        p.run.config_id = std::string(32, 'c');
        p.run.status = quorvane_core::model::RunStatus::Running;
        p.run.pid = 21858 + i;
        p.run.alive = true;
        p.run.started_at = "2026-12-17T14:58:43.344128829+00:00";
        p.run.uptime_seconds = 43;
        list.push_back(std::move(p));
    }
    quorvane_core::text::Json envelope = quorvane_core::text::Json::object();
    envelope["ok"] = true;
    envelope["data"] = quorvane_core::model::to_json(list);
    return quorvane_core::text::dump(envelope);
}

}  // namespace qv_bench
