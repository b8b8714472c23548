/*
 * Pins down the tool catalogue as an assistant receives it: names, order, argument lists, schema
 * layout and some of the wording. The expected values are written out here rather than derived
 * from the catalogue, so a change there must be repeated here on purpose.
 */
#include "mcp_tools.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quorvane::mcp;

// Keeps iteration order, so comparing the result checks the order of the keys as well as their
// presence.
std::vector<std::string> keys(const Json& obj) {
    std::vector<std::string> k;
    for (auto it = obj.begin(); it != obj.end(); ++it) k.push_back(it.key());
    return k;
}

TEST(ToolCatalogue, NamesArgumentsAndOrder) {
    struct Row {
        std::string name;
        std::vector<std::string> properties;
        std::vector<std::string> required;
    };
    // Each row gives name, all properties, then required ones. Optional arguments are those in the
    // second list but not the third, such as `config` and `profile` for start_project.
    std::vector<Row> want = {
        {"list_projects", {}, {}},
        {"get_project_status", {"project"}, {"project"}},
        {"start_project", {"project", "config", "profile"}, {"project"}},
        {"stop_project", {"project"}, {"project"}},
        {"restart_project", {"project", "config", "profile"}, {"project"}},
        {"list_groups", {}, {}},
        {"start_group", {"group"}, {"group"}},
        {"stop_group", {"group"}, {"group"}},
        {"restart_group", {"group"}, {"group"}},
        {"get_project_logs", {"project", "tail"}, {"project"}},
        {"search_project_logs", {"project", "query", "tail"}, {"project", "query"}},
        {"exec_script", {"project", "script", "config", "version"}, {"project", "script"}},
        {"cancel_script", {"project"}, {"project"}},
        {"get_script_run", {"project"}, {"project"}},
        {"get_script_logs", {"project", "tail"}, {"project"}},
    };
    Json defs = tool_defs();
    // ASSERT rather than EXPECT: the loop indexes `defs` up to want.size() and must not run on a
    // shorter array.
    ASSERT_EQ(defs.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const Json& d = defs[i];
        EXPECT_EQ(keys(d), (std::vector<std::string>{"name", "description", "inputSchema"}));
        EXPECT_EQ(d["name"], want[i].name);
        EXPECT_FALSE(d["description"].get<std::string>().empty());
        const Json& s = d["inputSchema"];
        EXPECT_EQ(keys(s), (std::vector<std::string>{"type", "properties", "required", "additionalProperties"}))
            << want[i].name;
        EXPECT_EQ(s["type"], "object");
        // Empty properties and required are still present, as object and array.
        EXPECT_TRUE(s["properties"].is_object());
        EXPECT_EQ(keys(s["properties"]), want[i].properties) << want[i].name;
        // An empty vector converts to an empty JSON array, so a null `required` would fail here.
        EXPECT_EQ(s["required"], Json(want[i].required)) << want[i].name;
        EXPECT_EQ(s["additionalProperties"], false);
        EXPECT_TRUE(is_tool_name(want[i].name));
    }
    EXPECT_EQ(tool_defs(), defs);
    // One character short, then a leading space: neither prefixes nor untrimmed names match.
    EXPECT_FALSE(is_tool_name("list_project"));
    EXPECT_FALSE(is_tool_name(" list_projects"));
}

TEST(ToolCatalogue, PropertyShapes) {
    Json s = schema({"project", "query"}, {"tail"});
    // Comparing the dumped text also fixes the key order and that Chinese text is not escaped.
    EXPECT_EQ(s["properties"].dump(),
              R"({"project":{"type":"string","description":"项目名称或 id。名称重复时必须用 id。"},)"
              R"("query":{"type":"string","description":"要检索的关键词。"},)"
              R"("tail":{"type":"integer","minimum":1,"maximum":2000,"description":"返回的最近行数，默认 200。"}})");
    // Checks the stored type, so a floating-point 1.0 would not pass.
    EXPECT_TRUE(s["properties"]["tail"]["minimum"].is_number_integer());
}

TEST(ToolCatalogue, DescriptionsAsTheAssistantReadsThem) {
    Json defs = tool_defs();
    EXPECT_EQ(defs[0]["description"], "列出已经添加到 Quorvane 的本地项目，以及每个项目当前的运行状态。");
    // Index 13 is get_script_run and index 2 is start_project; inserting a tool before them shifts
    // these positions.
    EXPECT_EQ(defs[13]["description"], "查询 Node 项目一次性脚本的执行状态。没有执行过时结果为空。");
    EXPECT_EQ(defs[2]["inputSchema"]["properties"]["profile"]["description"],
              "本次启动使用的 Spring Profile，例如 local。省略时使用启动配置里保存的 Profile。");
}

}  // namespace
