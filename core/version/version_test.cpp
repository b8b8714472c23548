/*
 * Pins down how versions are parsed, how packaging scripts are recognised and how manifests are
 * read and rewritten, by calling the functions on small folders built in a TempTree. Tables pair
 * inputs with the exact result or error text, so changing a message's wording breaks them. The
 * inspect tests settle which manifests count and whose version is reported. The apply tests
 * compare whole files byte for byte and use file identity to show that an unchanged file was not
 * written. Each test builds its own folders, so their order does not matter.
 */
#include "version/version.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_tree.hpp"

namespace quorvane_core::version {
namespace {

using testing::TempTree;

// A success becomes "<ok>", so an unexpected one shows up as a readable mismatch instead of
// reading an error that is not there.
std::string err(const auto& r) { return r ? std::string("<ok>") : r.error().message; }

// Inode and modification time together reveal a write: a file renamed into place brings another
// inode, while a write into the existing file moves its time.
struct FileId {
    ino_t ino;
    struct timespec mtime;
    mode_t mode;
};
FileId id_of(const fs::path& p) {
    // Zeroed first because the result of stat goes unchecked: a path it cannot reach gives inode
    // 0, not leftover stack bytes.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return {st.st_ino, st.st_mtim, st.st_mode};
}
// The mode is left out on purpose of the comparison; the link test reads it separately.
bool same_file(const FileId& a, const FileId& b) {
    return a.ino == b.ino && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

TEST(ParseVersion, Cases) {
    // Leading zeros are refused in the core numbers and in a numeric pre-release part ("01.2.3",
    // "1.2.3-01") but allowed in build metadata ("+build.007"). The ideographic space U+3000 is
    // trimmed like a blank. The last two rows mark the length limit: "1.0.0-" has 6 characters, so
    // 58 more make 64, which passes, and 59 make 65, which is too long.
    const std::pair<std::string, std::string> cases[] = {
        {"1.2.3", "1.2.3"},
        {"1.0.0-rc.1", "1.0.0-rc.1"},
        {"1.0.0+build.007", "1.0.0+build.007"},
        {"  2.0.0\u3000", "2.0.0"},
        {"0.0.0-0.a-b+001.x-y", "0.0.0-0.a-b+001.x-y"},
        {"1.2", "版本需要是 x.y.z，例如 1.2.3"},
        {"01.2.3", "版本需要是 x.y.z，例如 1.2.3"},
        {"1.2.3-01", "版本需要是 x.y.z，例如 1.2.3"},
        {"1.2.3-", "版本需要是 x.y.z，例如 1.2.3"},
        {"v1.2.3", "版本需要是 x.y.z，例如 1.2.3"},
        {"1.2.3+", "版本需要是 x.y.z，例如 1.2.3"},
        {"1.2.3+a..b", "版本需要是 x.y.z，例如 1.2.3"},
        {"1.2.3-a_b", "版本需要是 x.y.z，例如 1.2.3"},
        {"1.2.3.4", "版本需要是 x.y.z，例如 1.2.3"},
        {"", "请填写版本"},
        {" \t ", "请填写版本"},
        {"1.0.0-" + std::string(58, 'a'), "1.0.0-" + std::string(58, 'a')},
        {"1.0.0-" + std::string(59, 'a'), "版本过长"},
    };
    for (const auto& [in, want] : cases) {
        auto r = parse_version(in);
        // Value and error message fold into one string, so a single table can hold accepted and
        // refused inputs.
        EXPECT_EQ(r ? *r : r.error().message, want) << in;
    }
}

TEST(IsPackageScript, NamesAndCommands) {
    struct Case {
        const char* name;
        const char* command;
        bool want;
    };
    // The command "x" leaves the decision to the name, and the name "app" leaves it to the
    // command. Names match with their case: "Build" and "builder" fail. A tool is found behind a
    // folder path and a ".cmd" or ".exe" ending, though not ".CMD". The subcommand must directly
    // follow the tool, so "tauri dev build" fails, while a double or ideographic space between
    // them is accepted.
    const Case cases[] = {
        {"build", "vite build", true},
        {"pack:mac", "x", true},
        {"release:win", "x", true},
        {"Build", "x", false},
        {"builder", "x", false},
        {"app", "npx tauri build", true},
        {"app", "node_modules/.bin/electron-builder.cmd --win", true},
        {"app", "C:\\tools\\electron-packager.exe .", true},
        {"app", "electron-forge\u3000make", true},
        {"app", "electron-forge  package", true},
        {"app", "tauri dev build", false},
        {"build:web", "vite build", false},
        {"app", "electron-builder.CMD", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_package_script(c.name, c.command), c.want) << c.name << " / " << c.command;
}

TEST(Inspect, ManifestTable) {
    TempTree t;
    // The nested "version" must not be taken; only a member of the outermost object counts.
    t.write("package.json", R"({"name":"a","version":"1.0.0","deps":{"version":"9"}})");
    // A version that names a JSON file is a reference to it, so this manifest carries none itself
    // and stays off the list.
    t.write("src-tauri/tauri.conf.json", R"({"version":"../package.json"})");
    t.write("src-tauri/tauri.linux.conf.json", R"({"productName":"x"})");
    t.write("tauri.conf.json", R"({"package":{"version":"7.7.7"},"version":"2.0.0"})");
    // The dependency's version comes first in the text, so a search that ignored sections would
    // pick 5.
    t.write("Cargo.toml", "[dependencies]\nversion = \"5\"\n[package]\nname = \"a\"\nversion = \"0.3.0\"\n");
    auto r = inspect(t.root());
    ASSERT_TRUE(r) << r.error().message;
    // The three listed manifests disagree (1.0.0, 2.0.0, 0.3.0); package.json decides.
    EXPECT_EQ(r->version, "1.0.0");
    EXPECT_EQ(r->files, (std::vector<std::string>{"package.json", "tauri.conf.json", "Cargo.toml"}));
}

TEST(Inspect, FailuresAndShapes) {
    struct Case {
        std::string package_json;
        std::string want;  // version|files or the error
    };
    const Case cases[] = {
        {R"({"version": 1})", "package.json 的 version 不是字符串"},
        {R"({"version" 1})", "package.json 不是有效的 JSON"},
        {R"({"version":)", "package.json 的 version 不是字符串"},
        {R"({"a":"\x"})", "package.json 不是有效的 JSON"},
        {R"({"a":"\u12"})", "package.json 不是有效的 JSON"},
        {R"({"a":"open)", "package.json 不是有效的 JSON"},
        {R"(}{"version":"1.0.0"})", "package.json 不是有效的 JSON"},
        {R"([{"version":"1.0.0"}])", "|package.json"},
        {R"({"x":["version","1"],"version":"3.0.0"})", "3.0.0|package.json"},
        {R"({"a":{"b":1},"version":"3.0.1"})", "3.0.1|package.json"},
        {R"({"a":"version","b":"x"})", "|package.json"},
        {R"({"vers\u0069on":"4.0.0"})", "4.0.0|package.json"},
        {R"({"version":"4.0.0","version":"5.0.0"})", "4.0.0|package.json"},
        {"\xEF\xBB\xBF{\"version\":\"6.0.0\"}", "6.0.0|package.json"},
        {"{\"version\":\"\xFF\"}", "package.json 不是有效的 UTF-8"},
    };
    for (const auto& c : cases) {
        TempTree t;
        t.write("package.json", c.package_json);
        auto r = inspect(t.root());
        std::string got = r ? r->version + "|" + (r->files.empty() ? "" : r->files.front()) : r.error().message;
        EXPECT_EQ(got, c.want) << c.package_json;
    }
    TempTree none;
    // A version in Cargo.toml does not make up for a missing package.json, neither for reading nor
    // for writing.
    none.write("Cargo.toml", "[package]\nversion = \"1.0.0\"\n");
    EXPECT_EQ(err(inspect(none.root())), "无法读取 package.json");
    EXPECT_EQ(err(apply(none.root(), "1.0.1")), "无法读取 package.json");
    TempTree big;
    // The JSON takes 19 bytes, so the padding brings the file to 2,000,019, just above
    // manifest_limit.
    big.write("package.json", "{\"version\":\"1.0.0\"}" + std::string(2'000'000, ' '));
    EXPECT_EQ(err(inspect(big.root())), "package.json 过大");
    TempTree fifo;
    // Opening a FIFO for reading normally blocks until a writer appears, so this also checks that
    // inspect returns at all.
    ASSERT_EQ(::mkfifo((fifo / "package.json").c_str(), 0644), 0);
    EXPECT_EQ(err(inspect(fifo.root())), "无法读取 package.json");
}

TEST(Inspect, TomlAssignments) {
    struct Case {
        std::string toml;
        std::string want;
    };
    // Only [package] and [workspace.package] open a section that counts; a header without its
    // closing bracket opens none. Dotted keys, longer keys, comments and unclosed strings are
    // passed over without an error.
    const Case cases[] = {
        {"[package]\nversion = \"1.0.0\"\n", "1.0.0"},
        {"[ package ]\n  version='2.0.0' # note\n", "2.0.0"},
        {"[package]\nversion.workspace = true\nversion = \"3.0.0\"\n", "3.0.0"},
        {"[package]\nversions = \"x\"\n", ""},
        {"[workspace.package]\r\nversion\t=\t\"4.0.0\"\r\n", "4.0.0"},
        {"[package]\nversion = \"open\n", ""},
        {"[dependencies]\nversion = \"5\"\n", ""},
        {"[[bin]]\nversion = \"6\"\n", ""},
        {"version = \"7\"\n[package]\n", ""},
        {"[package]\n# version = \"8\"\nversion = \"9.0.0\"", "9.0.0"},
        {"[package\nversion = \"1\"\n", ""},
    };
    for (const auto& c : cases) {
        TempTree t;
        // An empty object carries no version, so the one reported can come only from Cargo.toml.
        t.write("package.json", "{}");
        t.write("Cargo.toml", c.toml);
        auto r = inspect(t.root());
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->version, c.want) << c.toml;
        // package.json is listed in every case; Cargo.toml adds a second entry only when it holds
        // a usable version.
        EXPECT_EQ(r->files.size(), c.want.empty() ? 1u : 2u) << c.toml;
    }
}

TEST(Apply, RewritesOnlyValuesAndKeepsBytes) {
    TempTree t;
    // Byte order mark, CRLF, tabs and the spacing in the array would be lost if the file were
    // parsed and printed again.
    const std::string pkg = "\xEF\xBB\xBF{\r\n\t\"name\": \"a\",\r\n\t\"version\": \"1.0.0\",\r\n\t\"z\": [1, 2]\r\n}\r\n";
    t.write("package.json", pkg);
    t.write("src-tauri/tauri.conf.json", "{\n    \"version\": \"../package.json\"\n}\n");
    t.write("src-tauri/tauri.macos.conf.json", "{ \"identifier\": \"x\", \"version\" : \"1.0.0\" }");
    t.write("src-tauri/tauri.windows.conf.json", "{\"bundle\": {}}");
    // Both assignments under [workspace.package] must change, each keeping its own quote style,
    // while the two versions under [dependencies] hold the same text and must stay.
    const std::string cargo =
        "[package]\r\nname = \"a\"\r\nversion = \"1.0.0\" # keep me\r\n\r\n"
        "[dependencies]\r\nserde = { version = \"1.0.0\" }\r\nversion = \"1.0.0\"\r\n"
        "[workspace.package]\r\nversion = '1.0.0'\r\nversion = \"1.0.0\"";
    t.write("src-tauri/Cargo.toml", cargo);
    auto untouched_ref = id_of(t / "src-tauri/tauri.conf.json");

    auto r = apply(t.root(), " 1.1.0-beta.2 ");
    ASSERT_TRUE(r) << r.error().message;
    // The reference in tauri.conf.json and the windows config without a version are both skipped;
    // a missing member is added to package.json only.
    EXPECT_EQ(*r, (std::vector<std::string>{"package.json", "src-tauri/tauri.macos.conf.json",
                                            "src-tauri/Cargo.toml"}));
    EXPECT_EQ(TempTree::read(t / "package.json"),
              "\xEF\xBB\xBF{\r\n\t\"name\": \"a\",\r\n\t\"version\": \"1.1.0-beta.2\",\r\n\t\"z\": [1, 2]\r\n}\r\n");
    EXPECT_EQ(TempTree::read(t / "src-tauri/tauri.macos.conf.json"),
              "{ \"identifier\": \"x\", \"version\" : \"1.1.0-beta.2\" }");
    EXPECT_EQ(TempTree::read(t / "src-tauri/Cargo.toml"),
              "[package]\r\nname = \"a\"\r\nversion = \"1.1.0-beta.2\" # keep me\r\n\r\n"
              "[dependencies]\r\nserde = { version = \"1.0.0\" }\r\nversion = \"1.0.0\"\r\n"
              "[workspace.package]\r\nversion = '1.1.0-beta.2'\r\nversion = \"1.1.0-beta.2\"");
    EXPECT_TRUE(same_file(untouched_ref, id_of(t / "src-tauri/tauri.conf.json")));
    EXPECT_FALSE(fs::exists(t / "package.json.quorvane-tmp"));

    // The same version again writes nothing at all.
    auto before = id_of(t / "package.json");
    auto again = apply(t.root(), "1.1.0-beta.2");
    ASSERT_TRUE(again);
    // Having nothing to change is a success with an empty list, unlike having no version field to
    // write, which is an error.
    EXPECT_TRUE(again->empty());
    EXPECT_TRUE(same_file(before, id_of(t / "package.json")));
}

TEST(Apply, InsertsMemberIntoPackageJson) {
    // An empty object goes multi-line only if a line break stands between its braces. With
    // members, a line break after the opening brace is enough, even the one ending the file:
    // {"name":"a"} followed by a newline gets the two-space indent. A break before the brace does
    // not count.
    const std::pair<std::string, std::string> cases[] = {
        {"{}", "{ \"version\": \"1.2.3\" }"},
        {"{ \t }\n", "{ \"version\": \"1.2.3\" }\n"},  // only white space between the braces counts
        {"{\n}\n", "{\n  \"version\": \"1.2.3\"\n}\n"},
        {"{\"name\":\"a\"}\n", "{\n  \"version\": \"1.2.3\",\"name\":\"a\"}\n"},
        {"{\"name\":\"a\"}", "{ \"version\": \"1.2.3\", \"name\":\"a\"}"},
        {"{\n  \"name\": \"a\"\n}\n", "{\n  \"version\": \"1.2.3\",\n  \"name\": \"a\"\n}\n"},
        {"\xEF\xBB\xBF \n{\"a\":1}", "\xEF\xBB\xBF \n{ \"version\": \"1.2.3\", \"a\":1}"},
    };
    for (const auto& [before, after] : cases) {
        TempTree t;
        t.write("package.json", before);
        auto r = apply(t.root(), "1.2.3");
        ASSERT_TRUE(r) << r.error().message << " for " << before;
        EXPECT_EQ(*r, std::vector<std::string>{"package.json"});
        EXPECT_EQ(TempTree::read(t / "package.json"), after) << before;
    }
    // Inspect accepts an array at the top, but apply needs an object to insert into and refuses
    // it.
    for (std::string bad : {"[]", "  {", "", "{\"a\":}", "{}{}"}) {
        TempTree t;
        t.write("package.json", bad);
        EXPECT_EQ(err(apply(t.root(), "1.2.3")), "package.json 不是有效的 JSON") << bad;
        EXPECT_EQ(TempTree::read(t / "package.json"), bad);
    }
}

TEST(Apply, CargoOnlyAndErrorsBeforeAnyWrite) {
    {
        TempTree t;
        t.write("package.json", "{\"version\":\"0.1.0\"}");
        t.write("Cargo.toml", "[package]\nversion = \"0.1.0\"\n");
        t.write("src-tauri/Cargo.toml", std::string("[package]\nversion = \"0.1.0\"\n\xFF"));
        EXPECT_EQ(err(apply(t.root(), "0.2.0")), "src-tauri/Cargo.toml 不是有效的 UTF-8");
        // The bad byte sits in the manifest listed last, so an untouched package.json shows that
        // all of them are checked before the first write.
        EXPECT_EQ(TempTree::read(t / "package.json"), "{\"version\":\"0.1.0\"}");
    }
    {
        // A listed manifest malformed outside the scanned part fails the re-parse.
        TempTree t;
        t.write("package.json", "{\"version\":\"0.1.0\"}");
        t.write("tauri.conf.json", "{\"version\":\"0.1.0\", oops}");
        EXPECT_EQ(err(apply(t.root(), "0.2.0")), "tauri.conf.json 不是有效的 JSON");
        EXPECT_EQ(TempTree::read(t / "package.json"), "{\"version\":\"0.1.0\"}");
    }
    {
        TempTree t;
        t.write("package.json", "{\"version\":\"../x.json\"}");
        EXPECT_EQ(err(apply(t.root(), "0.2.0")), "没有可写入的版本字段");
        // The version text is judged first: this folder has no writable field either, yet the
        // format error is the one returned.
        EXPECT_EQ(err(apply(t.root(), "bad")), "版本需要是 x.y.z，例如 1.2.3");
    }
    {
        TempTree t;
        t.write("package.json", "{\"name\":\"a\"}");
        t.write("Cargo.toml", "[package]\nversion = \"0.3.0\"\n");
        auto pv = inspect(t.root());
        ASSERT_TRUE(pv);
        EXPECT_EQ(pv->version, "0.3.0");
        EXPECT_EQ(pv->files, (std::vector<std::string>{"package.json", "Cargo.toml"}));
        auto r = apply(t.root(), "0.4.0");
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, (std::vector<std::string>{"package.json", "Cargo.toml"}));
        EXPECT_EQ(TempTree::read(t / "package.json"), "{ \"version\": \"0.4.0\", \"name\":\"a\"}");
        EXPECT_EQ(TempTree::read(t / "Cargo.toml"), "[package]\nversion = \"0.4.0\"\n");
    }
}

TEST(Apply, LinkedManifestKeepsItsLinkModeAndIgnoresStaleTemp) {
    TempTree t;
    TempTree shared;
    fs::path real = shared.write("conf/tauri.conf.json", "{\"version\":\"1.0.0\"}\n", 0640);
    t.write("package.json", "{\"version\":\"1.0.0\"}");
    t.link("src-tauri/tauri.conf.json", real);
    // A stale temp that is a link to a victim must not be written through.
    fs::path victim = shared.write("victim.txt", "precious");
    shared.link("conf/tauri.conf.json.quorvane-tmp", victim);
    t.write("package.json.quorvane-tmp", "stale");

    auto r = apply(t.root(), "2.0.0");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, (std::vector<std::string>{"package.json", "src-tauri/tauri.conf.json"}));
    // The replacement happens at the link's target, with the temporary file beside the real one,
    // so the link itself survives.
    EXPECT_TRUE(fs::is_symlink(t / "src-tauri/tauri.conf.json"));
    EXPECT_EQ(TempTree::read(real), "{\"version\":\"2.0.0\"}\n");
    // The mask drops the file type bits and leaves the permissions given at creation.
    EXPECT_EQ(id_of(real).mode & 07777, 0640u);
    EXPECT_EQ(TempTree::read(victim), "precious");
    // fs::exists follows links and the victim still exists, so a leftover link would be noticed
    // here.
    EXPECT_FALSE(fs::exists(shared / "conf/tauri.conf.json.quorvane-tmp"));
    EXPECT_FALSE(fs::exists(t / "package.json.quorvane-tmp"));
    EXPECT_EQ(TempTree::read(t / "package.json"), "{\"version\":\"2.0.0\"}");
}

TEST(Apply, WriteFailureStopsTheWritingAndNamesTheFile) {
    TempTree t;
    t.write("package.json", "{\"version\":\"1.0.0\"}");
    t.write("tauri.conf.json", "{\"version\":\"1.0.0\"}");
    // A folder where the temporary file must go cannot be replaced or opened.
    t.write("tauri.conf.json.quorvane-tmp/keep", "x");
    // package.json comes earlier in the list, so it is already written when this failure stops the
    // rest.
    EXPECT_EQ(err(apply(t.root(), "1.0.1")), "无法写入 tauri.conf.json");
    // Files before the failure stay rewritten; the failed one is unchanged.
    EXPECT_EQ(TempTree::read(t / "package.json"), "{\"version\":\"1.0.1\"}");
    EXPECT_EQ(TempTree::read(t / "tauri.conf.json"), "{\"version\":\"1.0.0\"}");
}

}  // namespace
}  // namespace quorvane_core::version
