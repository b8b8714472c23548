// Groups and members: orders, attaching and moving, member configurations,
// reordering and its refusals.

#include "store/test_db.hpp"

namespace quorvane_core::store {
namespace {

using testing::StoreTest;

// Drives the store's group and membership calls and checks the rows they leave behind. The fixture
// starts every test with four projects and two empty groups, and its listing helper flattens a
// group into strings, so one comparison covers which projects are in it, their configuration and
// their order. Tests built directly on StoreTest start without these rows. Failures inside a
// transaction are provoked with SQL triggers, after which the same listing has to show the old
// state unchanged.
class GroupsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The projects must exist before any attach, because group_member.project_id references
        // project and foreign keys are enforced.
        for (const char* p : {"pa", "pb", "pc", "pd"}) add_project(p);
        ASSERT_TRUE(store->insert_group("g1", "one", "t1"));
        ASSERT_TRUE(store->insert_group("g2", "two", "t2"));
    }
    // "project:config:order" per member, in list order.
    std::vector<std::string> members(std::string_view group) {
        std::vector<std::string> out;
        auto list = store->list_members(group);
        EXPECT_TRUE(list) << list.error().display();
        // A failed listing is recorded above and then yields an empty vector instead of ending the
        // test run. A member without a configuration shows an empty middle field, as in "pa::1".
        for (const auto& m : list.value_or(std::vector<StoredMember>{}))
            out.push_back(m.project_id + ":" + m.config_id + ":" + std::to_string(m.sort_order));
        return out;
    }
    using V = std::vector<std::string>;
};

TEST_F(StoreTest, InsertGroupGoesAfterTheLargestOrder) {
    ASSERT_TRUE(store->insert_group("a", "A", "t"));
    EXPECT_EQ(store->group("a").value()->sort_order, 1);
    // With the order raised to 5 the next group must get 6; an order taken from the number of
    // groups would give 2.
    sql("UPDATE project_group SET sort_order = 5");
    ASSERT_TRUE(store->insert_group("b", "B", "t"));
    EXPECT_EQ(store->group("b").value()->sort_order, 6);
    ASSERT_TRUE(store->insert_group("c", "C", "t2"));
    // c was inserted with order 7, one past b's 6. Pulling it back to 6 makes the two tie.
    sql("UPDATE project_group SET sort_order = 6 WHERE id = 'c'");
    auto groups = store->list_groups().value();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], (StoredGroup{"a", "A", 5, "t"}));
    EXPECT_EQ(groups[1].id, "b");  // same order: by name
    EXPECT_EQ(groups[2].id, "c");
    // An unknown id is a successful result that holds nothing, not an error.
    EXPECT_EQ(store->group("zz").value(), std::nullopt);
    EXPECT_FALSE(store->insert_group("a", "again", "t"));  // primary key
}

TEST_F(GroupsTest, AttachAppendsMovesAndKeepsPosition) {
    ASSERT_TRUE(store->attach_member("g1", "pa", std::nullopt));
    // Surrounding blanks are trimmed before storing, and text that is blank throughout counts as
    // no configuration.
    ASSERT_TRUE(store->attach_member("g1", "pb", "  cb  "));
    ASSERT_TRUE(store->attach_member("g1", "pc", "   "));
    EXPECT_EQ(members("g1"), (V{"pa::1", "pb:cb:2", "pc::3"}));

    struct Case {
        const char* what;
        std::optional<std::string_view> config;
        V expected;
    };
    // Attaching to the group a project is already in must not append it again, so pb stays at 2
    // between its neighbours. The cases share one row and run in order: the last one leaves "new"
    // behind, which the checks after the loop expect. U+3000 is the ideographic space, so trimming
    // has to cover more than ASCII blanks.
    const Case same_group[] = {
        {"no configuration keeps everything", std::nullopt, {"pa::1", "pb:cb:2", "pc::3"}},
        {"blank configuration keeps everything", " \u3000 ", {"pa::1", "pb:cb:2", "pc::3"}},
        {"a configuration updates only config_id", " new ", {"pa::1", "pb:new:2", "pc::3"}},
    };
    for (const auto& c : same_group) {
        ASSERT_TRUE(store->attach_member("g1", "pb", c.config)) << c.what;
        EXPECT_EQ(members("g1"), c.expected) << c.what;
    }

    // Moving to another group goes to its end and leaves a gap behind.
    ASSERT_TRUE(store->attach_member("g2", "pd", std::nullopt));
    // pa is still in g1 here. project_id is UNIQUE in group_member, so the attach itself has to
    // remove the old row before it can insert the new one.
    ASSERT_TRUE(store->attach_member("g2", "pa", std::nullopt));
    EXPECT_EQ(members("g1"), (V{"pb:new:2", "pc::3"}));
    EXPECT_EQ(members("g2"), (V{"pd::1", "pa::2"}));
    auto m = store->member_of_project("pa").value();
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (StoredMember{"g2", "pa", "", 2}));
    EXPECT_EQ(store->member_of_project("zz").value(), std::nullopt);
}

TEST_F(GroupsTest, AttachRefusals) {
    // The two refusals differ in kind as well as in text: a missing group is Invalid, a missing
    // project is NotFound.
    auto no_group = store->attach_member("nope", "pa", std::nullopt);
    ASSERT_FALSE(no_group);
    EXPECT_EQ(no_group.error().kind, ErrorKind::Invalid);
    EXPECT_EQ(no_group.error().display(), "未找到分组");
    auto no_project = store->attach_member("g1", "nope", std::nullopt);
    ASSERT_FALSE(no_project);
    EXPECT_EQ(no_project.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(no_project.error().display(), "未找到项目");
    // Counts the whole table, so neither refused call may have left a row in any group.
    EXPECT_EQ(count("SELECT COUNT(*) FROM group_member"), 0);
}

TEST_F(GroupsTest, AttachFailureInsideTheTransactionRollsBack) {
    ASSERT_TRUE(store->attach_member("g1", "pa", "keep"));
    // Make the insert fail after the delete of the old membership.
    sql("CREATE TRIGGER no_g2 BEFORE INSERT ON group_member WHEN NEW.group_id = 'g2' "
        "BEGIN SELECT RAISE(ABORT, 'blocked by test'); END");
    // RAISE(ABORT) undoes only the failing INSERT. The g1 row deleted just before it comes back
    // only if the surrounding transaction is rolled back, configuration included.
    auto r = store->attach_member("g2", "pa", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "数据库错误: blocked by test");
    EXPECT_EQ(members("g1"), (V{"pa:keep:1"}));
    EXPECT_EQ(members("g2"), V{});
}

TEST_F(GroupsTest, SetMemberConfig) {
    ASSERT_TRUE(store->attach_member("g1", "pa", "c1"));
    ASSERT_TRUE(store->set_member_config("g1", "pa", " c2 "));
    EXPECT_EQ(members("g1"), (V{"pa:c2:1"}));
    ASSERT_TRUE(store->set_member_config("g1", "pa", " c2 "));  // unchanged value still matches the row
    ASSERT_TRUE(store->set_member_config("g1", "pa", "  "));
    EXPECT_EQ(members("g1"), (V{"pa::1"}));
    // The listing shows NULL and an empty string alike, so the column is asked directly: a blank
    // configuration must be stored as NULL.
    EXPECT_EQ(count("SELECT COUNT(*) FROM group_member WHERE config_id IS NULL"), 1);

    // Both groups and both projects exist, so what is refused is the pairing: pa belongs to g1 and
    // not g2, and pb belongs to no group.
    for (auto [group, project] : {std::pair{"g2", "pa"}, std::pair{"g1", "pb"}}) {
        auto r = store->set_member_config(group, project, "c3");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), "该项目不在这个分组里");
    }
}

// A configuration's deletion unbinds its members, deletes the row and
// promotes a new default in one transaction: a failed deletion leaves the
// members bound to the configuration that is still there.
TEST_F(GroupsTest, DeleteConfigIsOneTransaction) {
    model::RunConfig a = model::RunConfig::new_default("pa", "");
    a.id = "c1";
    a.name = "A";
    model::RunConfig b = a;
    b.id = "c2";
    b.name = "B";
    // c2 is saved as not default, so the flag checked at the end has to come from the deletion of
    // c1.
    b.is_default = false;
    ASSERT_TRUE(store->save_config(a, true));
    ASSERT_TRUE(store->save_config(b, true));
    ASSERT_TRUE(store->attach_member("g1", "pa", "c1"));
    sql("CREATE TRIGGER keep BEFORE DELETE ON run_config BEGIN SELECT RAISE(ABORT, 'busy'); END");
    auto failed = store->delete_config("c1", "pa");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "数据库错误: busy");
    EXPECT_EQ(members("g1"), (V{"pa:c1:1"}));

    sql("DROP TRIGGER keep");
    ASSERT_TRUE(store->delete_config("c1", "pa"));
    EXPECT_EQ(members("g1"), (V{"pa::1"}));
    EXPECT_EQ(store->config("c1").value(), std::nullopt);
    EXPECT_TRUE(store->config("c2").value()->is_default);
}

TEST_F(GroupsTest, ReorderMembers) {
    for (const char* p : {"pa", "pb", "pc"}) ASSERT_TRUE(store->attach_member("g1", p, std::nullopt));

    // An accepted order names each current member exactly once. The repeated case has the right
    // length of three, so comparing sizes alone would let it through and leave pc without a new
    // position.
    const V refused[] = {
        {"pa", "pb"},              // missing
        {"pa", "pb", "pc", "pd"},  // extra
        {"pa", "pb", "pb"},        // repeated
        {"pa", "pb", "PC"},        // case matters
        {},
    };
    for (const auto& order : refused) {
        auto r = store->reorder_members("g1", order);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), "成员顺序不完整");
        EXPECT_EQ(members("g1"), (V{"pa::1", "pb::2", "pc::3"}));
    }
    // Positions are handed out again from 1 in the order given.
    ASSERT_TRUE(store->reorder_members("g1", {"pc", "pa", "pb"}));
    EXPECT_EQ(members("g1"), (V{"pc::1", "pa::2", "pb::3"}));

    // An empty order is complete for a group without members, though the same list was refused for
    // g1. An unknown group is still reported as such, so its existence is checked separately.
    EXPECT_TRUE(store->reorder_members("g2", {}));
    auto missing = store->reorder_members("nope", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "未找到分组");
}

TEST_F(GroupsTest, ReorderFailureRollsBackEveryUpdate) {
    for (const char* p : {"pa", "pb", "pc"}) ASSERT_TRUE(store->attach_member("g1", p, std::nullopt));
    sql("CREATE TRIGGER no_pc BEFORE UPDATE OF sort_order ON group_member WHEN NEW.project_id = 'pc' "
        "BEGIN SELECT RAISE(ABORT, 'blocked by test'); END");
    // pc comes last and would keep its position 3, yet the trigger fires because the statement
    // sets sort_order, changed or not. If updates follow the list, pb and pa have already swapped
    // places by then, and only a rollback restores them.
    auto r = store->reorder_members("g1", {"pb", "pa", "pc"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "数据库错误: blocked by test");
    EXPECT_EQ(members("g1"), (V{"pa::1", "pb::2", "pc::3"}));
}

}  // namespace
}  // namespace quorvane_core::store
