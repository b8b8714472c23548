/*
 * Pins how the model records are written to and read from JSON. The write tests fill records, pass
 * them through to_json and compare the dumped text with literals, then hold append_json to the
 * same text in compact, pretty and nested layout. The read tests go the other way, from parsed
 * Json or raw text to a record, and compare either the record or the exact error message. Several
 * cases rest on field order, since a record may also be read from a plain array. The tests share
 * no state and can run in any order.
 */
#include "model/json.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace qm = quorvane_core::model;
namespace qt = quorvane_core::text;
using qm::Json;

namespace {
// Goes through the compact dump, so the expectations cover escaping and member order as well as
// the values.
std::string text_of(const Json& j) { return qt::dump(j); }
}  // namespace

// Whole strings are compared, so a renamed, moved or added member fails here even if the data is
// still right.
TEST(JsonWrite, RecordsByteForByte) {
    // An empty value with hasSecret set: the flag is stored on its own and not derived from the
    // value, so both must appear as given.
    qm::EnvVar secret{"TOKEN", "", true, true};
    // new_default supplies the name 本地开发 and isDefault true that the expected text shows. The id
    // is set by hand below so that the literal can name it.
    qm::RunConfig cfg = qm::RunConfig::new_default("p", "app.jar");
    cfg.id = "c";
    cfg.env_vars = {{"A", "1", false, false}, secret};

    // Only the project id is set, so this case pins the defaults: status idle, pid and exitCode
    // null, uptime 0.
    qm::RunSnapshot never;
    never.project_id = "p";

    qm::RunSnapshot ran;
    ran.project_id = "p";
    ran.instance_id = "i";
    ran.config_id = "c";
    ran.status = qm::RunStatus::StartFailed;
    // The largest unsigned 32-bit value. A detour through a signed 32-bit type would print it as
    // -1.
    ran.pid = 4294967295u;
    ran.alive = true;
    ran.started_at = "2026-03-01T09:15:02.045+08:00";
    ran.exit_code = -1;
    ran.error_message = "启动失败";
    // 2^64 - 1 fits neither a signed 64-bit integer nor, exactly, a double, so it shows that the
    // number stays unsigned 64-bit up to the text.
    ran.uptime_seconds = 18446744073709551615ull;

    // An exit code of 0 is present and must print as 0. Testing the optional's content instead of
    // its presence would give null.
    qm::ScriptRun script{"p", "build", false, true, "s", "f", 0, "已取消"};

    qm::ProjectView maven;
    maven.id = "p";
    maven.name = "demo";
    maven.path = "/w/demo";
    maven.build_type = qm::BuildType::Maven;
    maven.run = never;

    qm::ProjectView node;
    node.id = "n";
    node.build_type = qm::BuildType::Node;
    node.scripts = {"dev", "build", "Zeta"};
    // Four names in neither list nor byte order. Z (0x5A) sorts before b (0x62), and é starts with
    // 0xC3, so it comes last when bytes compare as unsigned.
    node.script_commands = {{"dev", "vite"}, {"build", "vite build"}, {"Zeta", "z"}, {"é", "e"}};
    node.package_scripts = {"build"};
    node.autostart = true;
    node.run = never;

    // The member's sort order is the largest signed 64-bit value, the group's is negative; both
    // must keep sign and digits.
    qm::GroupView group{"g", "组", -3, "t", {{"p", "demo", "", "", 9223372036854775807}}};
    qm::GroupActionResult action{"g", "组", {{"p", "demo", qm::GroupMemberOutcome::Failed, "x"}}};
    // Bytes below 0x20, the quote and the backslash are escaped, while the slash, 0x7f and 中 go
    // out unchanged. The expected text for this batch is an ordinary literal because it needs \x7f
    // as an escape.
    qm::LogBatch batch{{{1, "2026-03-01 09:15:02.045", "stdout", "INFO", "a\tb \"q\" \\ / \x01\x1f\x7f 中"}}, true, 7};

    // Holds the Json by value, so a member picked with at() from a temporary is copied before that
    // temporary goes away.
    struct Case { Json value; std::string want; };
    const Case cases[] = {
        {qm::to_json(secret), R"({"key":"TOKEN","value":"","secret":true,"hasSecret":true})"},
        {qm::to_json(cfg),
         R"({"id":"c","projectId":"p","name":"本地开发","javaHome":"","workingDirectory":"","springProfile":"",)"
         R"("jvmArgs":"","programArgs":"","buildArgs":"","envVars":[{"key":"A","value":"1","secret":false,"hasSecret":false},)"
         R"({"key":"TOKEN","value":"","secret":true,"hasSecret":true}],"isDefault":true,"readyMode":"auto","readyUrl":"",)"
         R"("jarPath":"app.jar","mavenHome":"","userSettingsFile":"","userSettingsOverride":false,"localRepository":"",)"
         R"("localRepositoryOverride":false,"script":"","nodePath":""})"},
        {qm::to_json(never),
         R"({"projectId":"p","instanceId":"","configId":"","status":"idle","pid":null,"alive":false,)"
         R"("startedAt":"","stoppedAt":"","exitCode":null,"errorMessage":"","uptimeSeconds":0})"},
        {qm::to_json(ran),
         R"({"projectId":"p","instanceId":"i","configId":"c","status":"startFailed","pid":4294967295,"alive":true,)"
         R"("startedAt":"2026-03-01T09:15:02.045+08:00","stoppedAt":"","exitCode":-1,"errorMessage":"启动失败",)"
         R"("uptimeSeconds":18446744073709551615})"},
        {qm::to_json(script),
         R"({"projectId":"p","script":"build","running":false,"cancelling":true,"startedAt":"s","finishedAt":"f",)"
         R"("exitCode":0,"errorMessage":"已取消"})"},
        {qm::to_json(maven),
         R"({"id":"p","name":"demo","path":"/w/demo","buildType":"maven","springBoot":false,"launcher":"",)"
         R"("scripts":[],"scriptCommands":{},"packageScripts":[],"createdAt":"","lastUsedAt":"","autostart":false,)"
         R"("run":{"projectId":"p","instanceId":"","configId":"","status":"idle","pid":null,"alive":false,)"
         R"("startedAt":"","stoppedAt":"","exitCode":null,"errorMessage":"","uptimeSeconds":0}})"},
        // scriptCommands in byte order of the names, not manifest order.
        {qm::to_json(node).at("scriptCommands"), R"({"Zeta":"z","build":"vite build","dev":"vite","é":"e"})"},
        {qm::to_json(node).at("scripts"), R"(["dev","build","Zeta"])"},
        {qm::to_json(group),
         R"({"id":"g","name":"组","sortOrder":-3,"createdAt":"t","members":[{"projectId":"p","name":"demo",)"
         R"("configId":"","configName":"","sortOrder":9223372036854775807}]})"},
        {qm::to_json(action),
         R"({"groupId":"g","name":"组","results":[{"projectId":"p","name":"demo","outcome":"failed","message":"x"}]})"},
        {qm::to_json(batch),
         "{\"lines\":[{\"seq\":1,\"ts\":\"2026-03-01 09:15:02.045\",\"stream\":\"stdout\",\"level\":\"INFO\","
         "\"text\":\"a\\tb \\\"q\\\" \\\\ / \\u0001\\u001f\x7f 中\"}],\"reset\":true,\"lastSeq\":7}"},
        {qm::to_json(qm::MavenHomeInfo{"3.9.6", ""}), R"({"version":"3.9.6","error":""})"},
        {qm::to_json(qm::PackageVersion{"1.0.0", {"package.json"}}), R"({"version":"1.0.0","files":["package.json"]})"},
        {qm::to_json(std::vector<qm::GroupView>{}), "[]"},
    };
    // EXPECT rather than ASSERT, so one differing record doesn't hide the results of those after
    // it.
    for (const auto& c : cases) EXPECT_EQ(text_of(c.value), c.want);
}

TEST(JsonWrite, ControlCharactersAndInvalidUtf8) {
    // The length 6 is needed because of the embedded NUL: without it the string would end after
    // \r, at four bytes.
    qm::LogLine l{2, "", "stderr", "UNKNOWN", std::string("\b\f\n\r\x00\x0b", 6)};
    // The raw literal holds the escapes as they must appear in the output. 0x00 and 0x0b have no
    // short form and take four hex digits.
    EXPECT_EQ(text_of(qm::to_json(l).at("text")), R"("\b\f\n\r\u0000\u000b")");
    l.text = "bad \xff byte";
    // The single byte 0xff becomes U+FFFD, which is EF BF BD in UTF-8. The space after \xBD also
    // matters to the compiler, as a b directly behind it would be read as another hex digit.
    EXPECT_EQ(text_of(qm::to_json(l).at("text")), "\"bad \xEF\xBF\xBD byte\"");
}

// The direct writer against the JSON value's own text, compact and pretty,
// alone and inside the envelope the command-line tool prints.
TEST(JsonWrite, DirectWriterMatchesTheValueText) {
    qm::RunSnapshot ran;
    ran.project_id = "p";
    ran.status = qm::RunStatus::StartFailed;
    ran.pid = 4294967295u;
    ran.exit_code = -1;
    ran.error_message = "启动失败 \"q\" \\ / \b\f\n\r\t \x01\x1f\x7f ";
    // Appended as a char, since assigning a literal with a NUL inside would stop at the NUL.
    ran.error_message += '\0';
    ran.error_message += " end";
    ran.uptime_seconds = 18446744073709551615ull;
    qm::ProjectView node;
    node.id = "n";
    // The invalid byte sits in the middle of a record, so the writer's fallback for such text must
    // leave the members already written intact.
    node.name = "bad \xff byte";
    node.build_type = qm::BuildType::Node;
    node.scripts = {"dev", "build"};
    // Map keys need escaping just like values, here a quote in the key and a newline in the value.
    node.script_commands = {{"dev", "vite"}, {"é\"", "e\n"}};
    node.run = ran;
    qm::ProjectView empty;  // empty lists and map, null pid and exit code
    qm::RunConfig cfg = qm::RunConfig::new_default("p", "app.jar");
    cfg.env_vars = {{"A", "1", false, false}, {"TOKEN", "", true, true}};
    qm::GroupView group{"g", "组", -3, "t", {{"p", "demo", "", "", 9223372036854775807}}};
    // An empty list inside a record must print as [] even in the pretty layout, with no line break
    // between the brackets.
    qm::GroupView no_members{"h", "空", 0, "", {}};
    qm::GroupActionResult action{"g", "组", {{"p", "demo", qm::GroupMemberOutcome::Failed, "x"}}};
    qm::LogBatch batch{{{1, "ts", "stdout", "INFO", "a\tb"}, {2, "ts", "system", "UNKNOWN", ""}}, true, 7};
    // The exit code is absent here and prints as null, the counterpart of the 0 in the test above.
    qm::ScriptRun script{"p", "build", false, true, "s", "f", std::nullopt, "已取消"};

    using Write = std::function<void(std::string&, int, int)>;
    // The returned function keeps a reference to v, so v must outlive the table. That is why the
    // lists below are named locals and not temporaries.
    auto of = [](const auto& v) -> Write {
        return [&v](std::string& out, int indent, int depth) { qm::append_json(out, v, indent, depth); };
    };
    std::vector<qm::ProjectView> projects{node, empty};
    std::vector<qm::ProjectView> no_projects;
    std::vector<qm::GroupView> groups{group, no_members};
    std::vector<qm::RunConfig> configs{cfg};
    // Covers a list of plain strings, with a non-ASCII letter, a tab and an empty element.
    std::vector<std::string> names{"a", "\u00e9\t", ""};
    // Each pair holds the reference value and the direct writer for the same data, so both sides
    // of a comparison come from one record.
    const std::pair<Json, Write> cases[] = {
        {qm::to_json(ran), of(ran)},
        {qm::to_json(node), of(node)},
        {qm::to_json(projects), of(projects)},
        {qm::to_json(no_projects), of(no_projects)},
        {qm::to_json(groups), of(groups)},
        {qm::to_json(configs), of(configs)},
        {qm::to_json(cfg), of(cfg)},
        {qm::to_json(action), of(action)},
        {qm::to_json(batch), of(batch)},
        {qm::to_json(script), of(script)},
        {Json(names), of(names)},
    };
    for (const auto& [value, write] : cases) {
        std::string compact, pretty, nested;
        // A negative indent selects the compact layout.
        write(compact, -1, 0);
        write(pretty, 2, 0);
        EXPECT_EQ(compact, qt::dump(value));
        EXPECT_EQ(pretty, qt::dump_pretty(value));
        // Members come out in the order they were set: "ok" stays in front although "data" would
        // sort before it.
        Json envelope = Json::object();
        envelope["ok"] = true;
        envelope["data"] = value;
        // Depth 1 means the value sits one level inside an outer object. With indent 2 its members
        // get 2 * 2 = 4 spaces and its closing bracket gets 2.
        write(nested, 2, 1);
        // The opening bracket follows the key on the same line, so the writer must put no line
        // break or spaces before it.
        EXPECT_EQ("{\n  \"ok\": true,\n  \"data\": " + nested + "\n}", qt::dump_pretty(envelope));
    }
}

TEST(JsonWrite, EnvVarsTextRoundTrips) {
    // The first value holds an equals sign and quotes, the second is a secret with nothing stored.
    // Both must survive the trip through text.
    std::vector<qm::EnvVar> vars = {{"K", "v=1 \"x\"", false, false}, {"S", "", true, false}};
    auto text = qm::env_vars_to_text(vars);
    EXPECT_EQ(text, R"([{"key":"K","value":"v=1 \"x\"","secret":false,"hasSecret":false},)"
                    R"({"key":"S","value":"","secret":true,"hasSecret":false}])");
    // Equality of the lists also shows that order and both flags are kept.
    EXPECT_EQ(qm::env_vars_from_text(text).value(), vars);
}

// id, projectId and name suffice to read a config; the other members fall back to the record's own
// defaults.
TEST(JsonRead, RunConfigAcceptedForms) {
    auto minimal = qm::run_config_from_json(Json::parse(R"({"id":"a","projectId":"b","name":"c"})"));
    ASSERT_TRUE(minimal) << minimal.error().display();
    // Built from the plain constructor and not new_default, as a missing key takes the default of
    // the struct itself.
    qm::RunConfig want;
    want.id = "a";
    want.project_id = "b";
    want.name = "c";
    EXPECT_EQ(*minimal, want);
    // Spelled out because the comparison with want would still pass if the default changed on both
    // sides.
    EXPECT_EQ(minimal->ready_mode, "auto");

    // An array is read by position in field order, and members left off the end get their
    // defaults.
    auto arr = qm::run_config_from_json(Json::parse(R"(["a","b","c"])"));
    ASSERT_TRUE(arr);
    EXPECT_EQ(*arr, want);

    // Unknown keys are skipped whatever their value; case matters for keys.
    auto extra = qm::run_config_from_json(Json::parse(
        R"({"x":[1],"id":"a","y":{"z":null},"projectId":"b","name":"c","ID":null,"readyMode":""})"));
    ASSERT_TRUE(extra);
    // An empty string that is present is kept; "auto" stands in only for a missing key.
    EXPECT_EQ(extra->ready_mode, "");

    // The written form reads back to the same record, in both shapes.
    qm::RunConfig full = qm::RunConfig::new_default("p", "j.jar");
    full.id = "i";
    full.env_vars = {{"A", "1", true, true}, {"B", "", false, false}};
    full.user_settings_override = true;
    full.node_path = "/n";
    // Object shape first: what to_json writes must be accepted whole and give an equal record.
    EXPECT_EQ(qm::run_config_from_json(qm::to_json(full)).value(), full);
    Json as_array = Json::array();
    // Named before the loop because items() only refers to its object, and a temporary could be
    // gone by the first pass.
    const Json full_object = qm::to_json(full);
    // Dropping the keys gives a valid positional form only because to_json writes the members in
    // the order the reader expects them.
    for (const auto& [k, v] : full_object.items()) as_array.push_back(v);
    // Index 9 is envVars, counted from id at 0. The replacement mixes both element shapes, and
    // {"key":"B"} relies on defaults to equal the second variable of full.
    as_array[9] = Json::parse(R"([["A","1",true,true],{"key":"B"}])");
    EXPECT_EQ(qm::run_config_from_json(as_array).value(), full);
}

TEST(JsonRead, RunConfigErrors) {
    struct Case { std::string json, message; };
    // The first 21 elements have the right type for their fields, so the extra "x" is the only
    // thing left to reject.
    std::string twenty_two = "[\"a\",\"b\",\"c\",\"\",\"\",\"\",\"\",\"\",\"\",[],false,\"auto\",\"\",\"\",\"\",\"\",false,\"\",false,\"\",\"\",\"x\"]";
    // The cases also fix which error wins. A wrong type is reported before a missing key, so
    // {"id":1.5} complains about the number and not about projectId. Missing keys are reported in
    // field order, not input order. For a short array the message names the full 21 elements,
    // though three are enough to read.
    const Case cases[] = {
        {R"({})", "missing field `id`"},
        {R"({"id":"a"})", "missing field `projectId`"},
        {R"({"name":"c","projectId":"b"})", "missing field `id`"},
        {R"({"id":"a","projectId":"b"})", "missing field `name`"},
        {R"({"id":"a","projectId":"b","name":"c","javaHome":null})", "invalid type: null, expected a string"},
        {R"({"id":"a","projectId":"b","name":"c","isDefault":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"id":"a","projectId":"b","name":"c","isDefault":"true"})",
         "invalid type: string \"true\", expected a boolean"},
        {R"({"id":-5,"projectId":"b","name":"c"})", "invalid type: integer `-5`, expected a string"},
        {R"({"id":1.5})", "invalid type: floating point `1.5`, expected a string"},
        {R"({"id":2.0})", "invalid type: floating point `2.0`, expected a string"},
        {R"({"id":"a","projectId":"b","name":"c","envVars":{}})", "invalid type: map, expected a sequence"},
        {R"({"id":"a","projectId":"b","name":"c","envVars":[true]})",
         "invalid type: boolean `true`, expected struct EnvVar"},
        {R"({"id":"a","projectId":"b","name":"c","envVars":[{"value":"v"}]})", "missing field `key`"},
        {R"({"id":"a","projectId":"b","name":"c","envVars":[[]]})",
         "invalid length 0, expected struct EnvVar with 4 elements"},
        {R"({"id":"a","projectId":"b","name":"c","envVars":[["k","v",false,false,1]]})",
         "invalid length 5, expected fewer elements in array"},
        {R"({"id":"a","projectId":"b","name":"c","envVars":[{"key":"k","hasSecret":null}]})",
         "invalid type: null, expected a boolean"},
        // The first type error in input order wins over a missing key.
        {R"({"name":7,"javaHome":null})", "invalid type: integer `7`, expected a string"},
        {R"({"javaHome":null,"name":7})", "invalid type: null, expected a string"},
        {R"("x\"y")", "invalid type: string \"x\\\"y\", expected struct RunConfig"},
        {R"(null)", "invalid type: null, expected struct RunConfig"},
        {R"(["a","b"])", "invalid length 2, expected struct RunConfig with 21 elements"},
        {R"([])", "invalid length 0, expected struct RunConfig with 21 elements"},
        {R"(["a",1])", "invalid type: integer `1`, expected a string"},  // element error before length
        {twenty_two, "invalid length 22, expected fewer elements in array"},
        {R"(["a","b","c","","","","","","",[],1])", "invalid type: integer `1`, expected a boolean"},
    };
    for (const auto& c : cases) {
        // This reader gets a parsed value with no positions left in it, so the messages carry no
        // line or column, unlike those of env_vars_from_text below.
        auto r = qm::run_config_from_json(Json::parse(c.json));
        // Must be an ASSERT, as the lines after it read the error, which exists only when the call
        // failed.
        ASSERT_FALSE(r) << c.json;
        EXPECT_EQ(r.error().kind, quorvane_core::ErrorKind::Json);
        EXPECT_EQ(r.error().message, c.message) << c.json;
        // display() puts the text for the error kind in front, while message stays bare.
        EXPECT_EQ(r.error().display(), "数据格式错误: " + c.message);
    }
}

TEST(JsonRead, EnvVarValueForms) {
    auto obj = qm::env_var_from_json(Json::parse(R"({"key":"K","other":[1,2]})"));
    ASSERT_TRUE(obj);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(*obj, (qm::EnvVar{"K", "", false, false}));
    // Three of four elements: hasSecret is left off and reads as false.
    auto arr = qm::env_var_from_json(Json::parse(R"(["K","v",true])"));
    ASSERT_TRUE(arr);
    EXPECT_EQ(*arr, (qm::EnvVar{"K", "v", true, false}));
    // A value that is neither object nor array gets an error naming the struct, not one of its
    // fields.
    auto bad = qm::env_var_from_json(Json::parse("3"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "invalid type: integer `3`, expected struct EnvVar");
}

// Reading from text adds two things to the value form: a position at the end of each message, and
// repeated known keys as errors, which a parsed object could no longer show.
TEST(JsonRead, EnvVarListText) {
    struct Case { std::string text, message; };
    // Lines and columns count from 1. In the first case column 17 is the closing quote of the
    // second "key"; a missing key is reported at the closing brace of its element, column 26. A
    // wrong type for the whole list points at its first character, after leading spaces. Empty
    // input gives column 0, as nothing was read.
    const Case cases[] = {
        {R"([{"key":"a","key":"b"}])", "duplicate field `key` at line 1 column 17"},
        {"[\n {\"key\":\"a\"},\n {\"value\":\"v\",\"secret\":true,\"value\":\"w\"}\n]",
         "duplicate field `value` at line 3 column 35"},
        {R"([{"key":"a"},{"value":"b"}])", "missing field `key` at line 1 column 26"},
        {"{\"key\":\"a\"}", "invalid type: map, expected a sequence at line 1 column 1"},
        {"  \"x\"", "invalid type: string \"x\", expected a sequence at line 1 column 3"},
        {"[{\"key\":1}]", "invalid type: integer `1`, expected a string at line 1 column 10"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[{\"key\":\"a\"}", "EOF while parsing a value at line 1 column 12"},
        {"[] x", "trailing characters at line 1 column 4"},
    };
    for (const auto& c : cases) {
        auto r = qm::env_vars_from_text(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind, quorvane_core::ErrorKind::Json);
        EXPECT_EQ(r.error().message, c.message) << c.text;
    }
    // Unknown keys may repeat: the element still reads.
    auto ok = qm::env_vars_from_text(R"([{"key":"a","x":1,"x":2},["b"]])");
    ASSERT_TRUE(ok) << ok.error().display();
    // The second element is the array ["b"], so both shapes may stand in one list.
    EXPECT_EQ(ok->size(), 2u);
    // An empty list is a valid answer, whereas empty text is an error in the table above.
    EXPECT_TRUE(qm::env_vars_from_text("[]").value().empty());
}
