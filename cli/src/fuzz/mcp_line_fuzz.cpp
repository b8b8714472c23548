// One line of the MCP server's input, answered against an in-memory desk
// that knows one project, one configuration and one group. The reply must be
// writable: a reply that cannot be written ends the whole server.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mcp.hpp"
#include "testing/fake_operations.hpp"
#include "text/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace mcp = quorvane::mcp;
    std::string_view line(reinterpret_cast<const char*>(data), size);
    line = line.substr(0, line.find('\n'));  // the server reads line by line
    // The server refuses a line that is not UTF-8 before looking into it.
    if (!quorvane_core::text::is_valid_utf8(line)) return 0;

    quorvane_core::testing::FakeOperations desk;
    quorvane_core::model::ProjectView p;
    p.id = "0123456789abcdef0123456789abcdef";
    p.name = "api";
    desk.projects.push_back(p);
    desk.configs.push_back(quorvane_core::model::RunConfig::new_default(p.id, ""));
    quorvane_core::model::GroupView g;
    g.id = "fedcba9876543210fedcba9876543210";
    g.name = "all";
    desk.groups.push_back(g);
    desk.snapshot.status = quorvane_core::model::RunStatus::Running;
    desk.snapshot.pid = 4242;
    desk.log_lines.push_back({1, "", "", "", "Started"});

    if (auto reply = mcp::handle_line(line, desk)) (void)quorvane_core::text::dump(*reply);
    return 0;
}
