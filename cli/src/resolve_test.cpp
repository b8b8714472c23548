/*
 * Checks name and id lookup on small hand-made lists, without a server. Projects go through a
 * table covering trimming, precedence and refusals; groups and configs repeat the main cases to
 * prove that each uses its own sentences. Both the chosen id and the exact message are compared,
 * because these messages reach the user.
 */
#include "resolve.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quorvane;
namespace model = quorvane_core::model;

// Sets just the two fields the lookup reads.
model::ProjectView project(std::string id, std::string name) {
    model::ProjectView p;
    p.id = std::move(id);
    p.name = std::move(name);
    return p;
}

const std::string id_a = "0123456789abcdef0123456789abcdef";
const std::string id_b = "fedcba9876543210fedcba9876543210";

// A row with an empty want_error expects success and is checked by id; otherwise the lookup must
// fail with that text.
struct Case {
    std::string what;
    std::vector<model::ProjectView> list;
    std::string text;
    std::string want_id;     // expected match, or
    std::string want_error;  // expected message
};

TEST(ResolveProject, Table) {
    // Trimming covers the ideographic space U+3000 and the no-break space U+00A0, but not the zero
    // width space U+200B, which stays part of the name. In the two precedence rows one project's
    // name equals the other's id, and the id has to win in both orders.
    std::vector<Case> cases = {
        {"padded name", {project(id_a, "web"), project(id_b, "api")}, "  api\u3000", id_b, ""},
        {"missing name shows trimmed text", {project(id_a, "web")}, " api ", "", "未找到项目 api"},
        {"blank text", {project(id_a, "api")}, " \t\u00a0 ", "", "需要指定项目"},
        {"empty text", {}, "", "", "需要指定项目"},
        {"two names", {project(id_a, "api"), project(id_b, "api")}, "api", "",
         "项目名称 api 不唯一，请改用项目 id"},
        {"id of a twin", {project(id_a, "api"), project(id_b, "api")}, id_b, id_b, ""},
        // An id beats a name in either order, and never counts as ambiguous.
        {"id after name", {project(id_a, id_b), project(id_b, "x")}, id_b, id_b, ""},
        {"id before name", {project(id_b, "x"), project(id_a, id_b)}, id_b, id_b, ""},
        {"case differs", {project(id_a, "Api")}, "api", "", "未找到项目 api"},
        {"zero width space is not blank", {project(id_a, "\u200bapi")}, "\u200bapi", id_a, ""},
        {"empty list", {}, "dev", "", "未找到项目 dev"},
    };
    for (const auto& c : cases) {
        auto r = resolve::project(c.list, c.text);
        if (c.want_error.empty()) {
            // Fatal, because the next line reads the value. The error text is evaluated only when
            // the check fails, so it is not touched on success.
            ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message;
            EXPECT_EQ(r->id, c.want_id) << c.what;
        } else {
            ASSERT_FALSE(r.has_value()) << c.what;
            EXPECT_EQ(r.error().kind, quorvane_core::ErrorKind::Invalid) << c.what;
            EXPECT_EQ(r.error().display(), c.want_error) << c.what;
        }
    }
}

// Both groups are called "all", so the name is refused while either id still selects one.
TEST(ResolveGroupAndConfig, OwnMessages) {
    model::GroupView g1, g2;
    g1.id = id_a;
    g1.name = "all";
    g2.id = id_b;
    g2.name = "all";
    std::vector<model::GroupView> groups{g1, g2};
    EXPECT_EQ(resolve::group(groups, " ").error().message, "需要指定分组");
    EXPECT_EQ(resolve::group(groups, "none").error().message, "未找到分组 none");
    EXPECT_EQ(resolve::group(groups, "all").error().message, "分组名称 all 不唯一，请改用分组 id");
    EXPECT_EQ(resolve::group(groups, id_b)->id, id_b);

    model::RunConfig c1, c2;
    c1.id = "c1";
    c1.name = "dev";
    c2.id = "c2";
    c2.name = "prod";
    std::vector<model::RunConfig> configs{c1, c2};
    EXPECT_EQ(*resolve::config_id(configs, " prod "), "c2");
    EXPECT_EQ(*resolve::config_id(configs, "c1"), "c1");
    EXPECT_EQ(resolve::config_id({}, "dev").error().message, "未找到启动配置 dev");
    EXPECT_EQ(resolve::config_id(configs, "\u3000").error().message, "需要指定启动配置");
    // A copy of c1 under a new id gives the list two configs named dev; the lookup that would have
    // found c1 before is now ambiguous.
    configs.push_back(c1);
    configs.back().id = "c3";
    EXPECT_EQ(resolve::config_id(configs, "dev").error().message, "配置名称 dev 不唯一，请改用配置 id");
}

}  // namespace
