#pragma once
// The operations the server's fuzz targets route to: the test fake with one
// of each record to answer, so every route writes a real answer.

#include "testing/fake_operations.hpp"

namespace quorvane_core::server::fuzz {

inline void answer_samples(quorvane_core::testing::FakeOperations& ops) {
    model::ProjectView p;
    p.id = "0123456789abcdef0123456789abcdef";
    p.name = "a";
    ops.projects = {p};
    model::GroupView g;
    g.id = "fedcba9876543210fedcba9876543210";
    g.name = "组";
    ops.groups = {g};
    ops.configs = {model::RunConfig::new_default(p.id, "")};
    ops.spring_profiles = {"dev", "prod"};
    ops.log_lines = {{7, "2026-01-01 00:00:00.000", "stdout", "INFO", "你好"}};
    ops.snapshot.status = model::RunStatus::Running;
    ops.snapshot.pid = 42;
    ops.group_result.name = "g";
}

}  // namespace quorvane_core::server::fuzz
