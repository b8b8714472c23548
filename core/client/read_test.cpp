/*
 * Checks what the general record readers accept and the exact text of each refusal. Most cases are
 * rows of JSON text and expected failure, run through check_table, which parses the text, reads it
 * with read_value and, for types that have a direct reader, compares the two results. Separate
 * tests look at the values themselves: defaults, enumeration objects, array form, key order and
 * null. The last test builds its value by hand, because parsing cannot produce a repeated key.
 */
#include "client/read.hpp"

#include <gtest/gtest.h>

#include "client/direct.hpp"
#include "client/document.hpp"

namespace {

using namespace quorvane_core;
using namespace quorvane_core::client;
using namespace quorvane_core::model;

// All eleven members without the braces, so that tests can splice in others or cut some off. The
// order matters: one test takes the part from "alive" to the end and relies on the ids, the status
// and the pid standing before it.
const std::string snapshot_fields =
    R"("projectId":"p","instanceId":"i","configId":"c","status":"running","pid":42,"alive":true,)"
    R"("startedAt":"s","stoppedAt":"","exitCode":null,"errorMessage":"","uptimeSeconds":5)";
const std::string snapshot_text = "{" + snapshot_fields + "}";

template <class T>
Result<T> read_text(const std::string& text) {
    // Parsing is expected to succeed in every case here, so a refusal by the parser counts as a
    // test failure. The early return then keeps the empty result from being dereferenced.
    auto doc = parse_document(text);
    EXPECT_TRUE(doc.has_value()) << text;
    if (!doc) return fail(doc.error());
    return read_value<T>(*doc);
}

// One reader per row; the expected text is the whole failure, or "" for success.
struct Case {
    std::string text;
    std::string error;
};

// Used with if constexpr, so read_direct is never instantiated for a type outside this list. A
// type that is left out still passes its tables, but without the comparison.
template <class T>
constexpr bool read_directly = std::is_same_v<T, RunSnapshot> || std::is_same_v<T, ScriptRun> ||
                               std::is_same_v<T, ProjectView> || std::is_same_v<T, GroupView> ||
                               std::is_same_v<T, GroupActionResult> || std::is_same_v<T, LogBatch> ||
                               std::is_same_v<T, std::vector<ProjectView>> ||
                               std::is_same_v<T, std::vector<GroupView>>;

template <class T>
void check_table(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // The general path gets a document parsed from the text, and the direct reader gets the
        // text itself, so moving values out of the document cannot disturb the comparison.
        auto r = read_text<T>(c.text);
        // The direct reader may give up on any row, but what it reads must
        // be what the general path reads.
        if constexpr (read_directly<T>) {
            if (auto fast = read_direct<T>(c.text)) {
                // Success of the direct reader on a row that expects a failure is an error in
                // itself. An empty result is fine on any row.
                EXPECT_TRUE(c.error.empty()) << "read directly: " << c.text;
                // Equality is tested only if the general path succeeded; if it wrongly failed, the
                // check on the expected error reports that.
                if (r) EXPECT_EQ(*fast, *r) << c.text;
            }
        }
        if (c.error.empty()) {
            EXPECT_TRUE(r.has_value()) << c.text << " -> " << (r ? "" : r.error().message);
        } else {
            // ASSERT rather than EXPECT, because error() may be called only on a failed result. It
            // leaves check_table at once, so the rows after it are not run, whereas a wrong
            // message lets them continue.
            ASSERT_FALSE(r.has_value()) << c.text;
            EXPECT_EQ(r.error().kind, ErrorKind::Invalid);
            EXPECT_EQ(r.error().message, c.error) << c.text;
        }
    }
}

TEST(ReadRunSnapshot, Failures) {
    // A row with a bad member can leave out the other fields, since missing ones are looked for
    // last. Number rows sit one past the limit: 4294967296 for u32, 2147483648 and -2147483649 for
    // i32. One past u64, 18446744073709551616, arrives from the parser as a float and so fails on
    // its type, not its range. The second row shows that pid and exitCode may be absent from an
    // object, while the array form needs a null in their place.
    check_table<RunSnapshot>({
        {snapshot_text, ""},
        {R"({"projectId":"p","instanceId":"i","configId":"c","status":"idle","alive":false,"startedAt":"",)"
         R"("stoppedAt":"","errorMessage":"","uptimeSeconds":0})",
         ""},
        {R"({"pid":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"pid":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"pid":-0})", "invalid type: floating point `-0.0`, expected u32"},
        {R"({"uptimeSeconds":3.0})", "invalid type: floating point `3.0`, expected u64"},
        {R"({"uptimeSeconds":18446744073709551616})",
         "invalid type: floating point `18446744073709551616.0`, expected u64"},
        {R"({"exitCode":2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"exitCode":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
        {R"({"exitCode":"1"})", "invalid type: string \"1\", expected i32"},
        // A bad member wins over a missing one, wherever it stands.
        {R"({"projectId":"p","alive":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"projectId":"p","instanceId":"i"})", "missing field `configId`"},
        {R"({"projectId":"p","instanceId":"i","configId":"c","status":"Running"})",
         "unknown variant `Running`, expected one of `idle`, `starting`, `running`, `stopping`, `stopped`, "
         "`startFailed`, `unknown`"},
        {R"({"status":{"running":1}})", "invalid type: integer `1`, expected unit"},
        {R"({"status":{"Running":1}})",
         "unknown variant `Running`, expected one of `idle`, `starting`, `running`, `stopping`, `stopped`, "
         "`startFailed`, `unknown`"},
        {R"({"status":{}})", "invalid value: map, expected map with a single key"},
        {R"({"status":{"idle":null,"running":null}})", "invalid value: map, expected map with a single key"},
        {R"({"status":[]})", "invalid type: sequence, expected string or map"},
        // Quotation marks, backslashes and control characters are escaped.
        {R"({"pid":"a\"b\\c\nd\te\r\u0001"})",
         R"(invalid type: string "a\"b\\c\nd\te\r\u{1}", expected u32)"},
        {R"({"projectId":7})", "invalid type: integer `7`, expected a string"},
        {R"({"instanceId":true,"configId":"a\"b\\c\nd"})", "invalid type: boolean `true`, expected a string"},
        {R"({"configId":{"x":1}})", "invalid type: map, expected a string"},
        {"null", "invalid type: null, expected struct RunSnapshot"},
        {"\"x\\\"y\\\\z\\n\"", "invalid type: string \"x\\\"y\\\\z\\n\", expected struct RunSnapshot"},
        // Array form.
        {R"(["p","i","c","idle",null,false,"","",null,"",0])", ""},
        {R"(["p","i","c","idle",null,false,"","",null,""])",
         "invalid length 10, expected struct RunSnapshot with 11 elements"},
        {R"(["p","i","c","idle",null,false,"","",null,"",0,1])",
         "invalid length 12, expected fewer elements in array"},
        {R"(["p","i","c","idle"])", "invalid length 4, expected struct RunSnapshot with 11 elements"},
        {R"(["p","i","c","idle",-5])", "invalid value: integer `-5`, expected u32"},
    });
}

TEST(ReadRunSnapshot, ValuesAndEnumObject) {
    // The cut at "alive" drops the first five members of the shared text, so those given here are
    // not repeated. "extra" must be skipped whole, nested values included, and "Status" with a
    // capital is just another unknown key: were keys compared without case, its value "bogus"
    // would fail the read.
    auto r = read_text<RunSnapshot>(R"({"status":{"running":null},"exitCode":-3,"pid":null,"extra":[1,{"a":2}],)" +
                                    snapshot_fields.substr(snapshot_fields.find("\"alive\"")) + "," +
                                    R"("projectId":"p","instanceId":"i","configId":"c","Status":"bogus"})");
    // The document holds "exitCode" twice: the later null wins.
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->status, RunStatus::Running);
    EXPECT_FALSE(r->pid.has_value());
    EXPECT_FALSE(r->exit_code.has_value());
    EXPECT_EQ(r->uptime_seconds, 5u);

    // The same record by position, with an enumeration object inside the array and values in the
    // two places that may be null.
    auto a = read_text<RunSnapshot>(R"(["p","i","c",{"stopped":null},7,true,"s","t",-1,"m",9])");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->status, RunStatus::Stopped);
    EXPECT_EQ(a->pid, 7u);
    EXPECT_EQ(a->exit_code, -1);
    EXPECT_EQ(a->error_message, "m");
}

TEST(ReadRunConfig, DefaultsAndMissing) {
    // These three members are all a run configuration needs.
    auto r = read_text<RunConfig>(R"({"id":"1","projectId":"p","name":"dev"})");
    ASSERT_TRUE(r.has_value());
    // The one default checked here that is not empty or false, so a default-constructed text would
    // not do.
    EXPECT_EQ(r->ready_mode, "auto");
    EXPECT_TRUE(r->env_vars.empty());
    EXPECT_FALSE(r->is_default || r->user_settings_override || r->local_repository_override);
    EXPECT_EQ(r->java_home, "");
    // Null is not the same as absent: a missing readyMode becomes "auto", a null one is refused.
    // In array form two elements fail because the name has no default, and three are enough
    // although the record has 21 fields. In the envVars row the short form ["K"] is accepted, so
    // the failure comes from the second element.
    check_table<RunConfig>({
        {R"({"id":"1","projectId":"p","name":"dev","readyMode":null})", "invalid type: null, expected a string"},
        {R"({"id":"1","projectId":"p"})", "missing field `name`"},
        {R"({"projectId":"p"})", "missing field `id`"},
        {R"(["1","p"])", "invalid length 2, expected struct RunConfig with 21 elements"},
        {R"(["1","p","n"])", ""},
        {R"({"id":"1","projectId":"p","name":"n","envVars":[["K"],{"key":"A","value":"b","secret":1}]})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"id":"1","projectId":"p","name":"n","envVars":{}})", "invalid type: map, expected a sequence"},
    });
    // One element is enough: the key is given and the other three fields take their defaults.
    auto e = read_text<EnvVar>(R"(["K"])");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->key, "K");
    EXPECT_EQ(e->value, "");
    EXPECT_FALSE(e->secret || e->has_secret);
}

// Eight of the thirteen members, without braces. Of the other five only "run" is required, so
// adding it makes a complete project.
const std::string project_head =
    R"("id":"0123456789abcdef0123456789abcdef","name":"web","path":"/w","buildType":"node","springBoot":false,)"
    R"("launcher":"npm","createdAt":"c","lastUsedAt":"l")";

TEST(ReadProjectView, DefaultsMapOrderAndFailures) {
    auto r = read_text<ProjectView>("{" + project_head + R"(,"scriptCommands":{"z":"1","a":"2","M":"3"},"run":)" +
                                    snapshot_text + "}");
    // The message is streamed only when the assertion fails, that is, when there is an error to
    // read.
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_TRUE(r->scripts.empty());
    EXPECT_TRUE(r->package_scripts.empty());
    EXPECT_FALSE(r->autostart);
    std::vector<std::string> keys;
    for (const auto& [k, v] : r->script_commands) keys.push_back(k);
    // Keys come back in byte order, where capitals precede small letters: "M", "a", "z", although
    // the text had z, a, M.
    EXPECT_EQ(keys, (std::vector<std::string>{"M", "a", "z"}));
    EXPECT_EQ(r->run.pid, 42u);

    // The six-element row reports length 9: the script fields at positions 6 to 8 may be left out,
    // and createdAt at position 9 is the first that may not. The last row fills all thirteen
    // places, with the run as an object inside the array.
    check_table<ProjectView>({
        {"{" + project_head + "}", "missing field `run`"},
        {"{" + project_head + R"(,"scriptCommands":[],"run":)" + snapshot_text + "}",
         "invalid type: sequence, expected a map"},
        {"{" + project_head + R"(,"scriptCommands":{"a":1},"run":)" + snapshot_text + "}",
         "invalid type: integer `1`, expected a string"},
        {"{" + project_head + R"(,"scripts":["a",2],"run":)" + snapshot_text + "}",
         "invalid type: integer `2`, expected a string"},
        {R"({"buildType":"ant"})", "unknown variant `ant`, expected one of `maven`, `gradle`, `jar`, `node`"},
        {R"({"run":null})", "invalid type: null, expected struct RunSnapshot"},
        {R"(["id","n","p","jar",false,"l"])", "invalid length 9, expected struct ProjectView with 13 elements"},
        {R"(["id","n","p","jar",false,"l",[],{},[],"c","u",true,)" + snapshot_text + "]", ""},
    });
    // One bad project spoils the whole list.
    check_table<std::vector<ProjectView>>({
        {"[]", ""},
        {"{}", "invalid type: map, expected a sequence"},
        {"null", "invalid type: null, expected a sequence"},
        {"[{" + project_head + R"(,"run":)" + snapshot_text + "},{" + project_head + R"(,"buildType":"x","run":)" +
             snapshot_text + "}]",
         "unknown variant `x`, expected one of `maven`, `gradle`, `jar`, `node`"},
    });
}

TEST(ReadOtherRecords, GroupsLogsScripts) {
    // The lowest i64 is accepted and one past the highest refused. The missing `name` is the
    // member's, not the group's: messages carry no path to the place of failure. The last row
    // nests a member array in a group array, and the float in its fifth place is still found.
    check_table<std::vector<GroupView>>({
        {R"([{"id":"g","name":"n","sortOrder":-9223372036854775808,"createdAt":"c","members":[]}])", ""},
        {R"([{"id":"g","name":"n","sortOrder":9223372036854775808,"createdAt":"c","members":[]}])",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"([{"id":"g","name":"n","sortOrder":1,"createdAt":"c","members":[{"projectId":"p"}]}])",
         "missing field `name`"},
        {R"([["g","n",1,"c",[["p","n","","",1.5]]]])", "invalid type: floating point `1.5`, expected i64"},
    });
    // A bad outcome inside the results fails the whole answer. In array form the results cannot be
    // left out, so two elements are refused.
    check_table<GroupActionResult>({
        {R"({"groupId":"g","name":"n","results":[{"projectId":"p","name":"a","outcome":"failed","message":"m"}]})",
         ""},
        {R"({"groupId":"g","name":"n","results":[{"projectId":"p","name":"a","outcome":"done","message":""}]})",
         "unknown variant `done`, expected one of `started`, `stopped`, `restarted`, `skipped`, `failed`"},
        {R"(["g","n"])", "invalid length 2, expected struct GroupActionResult with 3 elements"},
    });
    // In the second row the line also lacks its other fields, yet the bad seq is what gets
    // reported.
    check_table<LogBatch>({
        {R"({"lines":[{"seq":1,"ts":"t","stream":"stdout","level":"INFO","text":"x"}],"reset":false,"lastSeq":1})",
         ""},
        {R"({"lines":[{"seq":-1}],"reset":false,"lastSeq":1})", "invalid value: integer `-1`, expected u64"},
        {R"({"lines":[],"reset":false})", "missing field `lastSeq`"},
    });
    check_table<std::vector<std::string>>({{R"(["dev","prod"])", ""}, {"[1]", "invalid type: integer `1`, expected a string"}});

    // Two levels are checked: the outer one says whether reading succeeded, the inner one whether
    // there is a script run.
    auto none = read_text<std::optional<ScriptRun>>("null");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    // Only null means none. An empty object is read as a script run and fails on its first
    // required field.
    auto empty = read_text<std::optional<ScriptRun>>("{}");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().message, "missing field `projectId`");
    // All eight places are filled, with null for the exit code. The message is not ASCII and must
    // come back unchanged.
    auto run = read_text<std::optional<ScriptRun>>(
        R"(["p","build",false,false,"s","f",null,"已取消"])");
    ASSERT_TRUE(run.has_value() && run->has_value());
    EXPECT_EQ((*run)->error_message, "已取消");
    EXPECT_FALSE((*run)->exit_code.has_value());
}

TEST(ReadRecord, DuplicateKeyInBuiltValue) {
    // A parsed answer keeps one member per key; a value assembled by hand may not.
    Json v = Json::object();
    v["projectId"] = "p";
    auto& obj = v.get_ref<Json::object_t&>();
    // Appends without looking for the key, whereas the [] used above would have found the member
    // and replaced its value.
    obj.emplace_back("projectId", "q");
    auto r = read_value<ScriptRun>(v);
    ASSERT_FALSE(r.has_value());
    // The repeat is reported although most of the record's fields are missing too, because members
    // are gone through before missing fields are looked for.
    EXPECT_EQ(r.error().message, "duplicate field `projectId`");
}

}  // namespace
