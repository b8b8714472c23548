/*
 * Exercises the lookup from single name parsers up to whole resolutions on real folders and links
 * in a temporary tree. Layout builds a home with nvm and fnm folders plus a project beside it, and
 * passes its own HostEnv, so the machine's manager variables play no part. Most resolution tests
 * change files step by step and resolve again, so their steps depend on order. Results are
 * compared as text, which checks the user-visible notes and errors along with the chosen folder.
 */
#include "node_runtime/node_runtime.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "testing/temp_tree.hpp"

namespace quorvane_core::node_runtime {
namespace {

using testing::TempTree;

// Target of the node links, because node_bin_dir accepts only a file with an execute bit.
constexpr const char* real_node = "/usr/bin/node";

// A fake home with nvm and fnm layouts; node files link to the real node.
struct Layout {
    // Declared first and so destroyed last, after the members whose paths point into it.
    TempTree t;
    HostEnv env;
    fs::path project;

    // env.vars stays empty, so roots come only from home and data_base. The data base is the
    // home's own .local/share, which makes two of the fnm candidates the same folder.
    Layout() {
        env.home = t / "home";
        env.data_base = t / "home/.local/share";
        t.dir("home");
        project = t.dir("work/proj");
    }
    fs::path nvm() const { return t / "home/.nvm"; }
    fs::path fnm() const { return t / "home/.local/share/fnm"; }
    void nvm_install(const std::string& name) const {
        t.link("home/.nvm/versions/node/" + name + "/bin/node", real_node);
    }
    // A name may contain a slash: "lts/iron" becomes a file iron inside alias/lts.
    void nvm_alias(const std::string& name, const std::string& line) const {
        t.write("home/.nvm/alias/" + name, line + "\n");
    }
    // Uses the extra installation level, so the label has to be found two folders above the node.
    void fnm_install(const std::string& name) const {
        t.link("home/.local/share/fnm/node-versions/" + name + "/installation/bin/node", real_node);
    }
    void version_file(const std::string& rel, const std::string& text) const { t.write(rel, text); }

    // The empty default path means no node on the PATH, which leaves the default alias in play.
    Result<std::optional<ManagedNode>> resolve(std::string_view path = "") const {
        return resolve_managed_node(project, path, env);
    }
};

bool starts(const std::string& text, const std::string& prefix) { return text.starts_with(prefix); }

// Folds the three outcomes into one string: an error, no choice, or note and folder. The error is
// tested first, since a failed result has no value to look into.
std::string describe(const Result<std::optional<ManagedNode>>& r) {
    if (!r) return "error: " + r.error().message;
    if (!*r) return "none";
    return (*r)->note + " @ " + (*r)->bin_dir.string();
}

TEST(ParseInstallName, Cases) {
    struct Case {
        const char* name;
        std::optional<InstallName> want;
    };
    // The last two rows sit on either side of the 64-bit limit: 2^64 is refused and 2^64 - 1 is
    // kept. "vv1.2.3" fails because only one leading v is removed.
    const Case cases[] = {
        {"v20.11.0", InstallName{20, 11, 0, false}},
        {"20.11.0", InstallName{20, 11, 0, false}},
        {"V1.2.3", InstallName{1, 2, 3, false}},
        {"v21.0.0-rc.1", InstallName{21, 0, 0, true}},
        {"18.17.1+b2", InstallName{18, 17, 1, false}},
        {"20.11", std::nullopt},
        {"v20.11.0.1", std::nullopt},
        {"lts", std::nullopt},
        {"system", std::nullopt},
        {"20.11.0-", std::nullopt},
        {"vv1.2.3", std::nullopt},
        {"1..3", std::nullopt},
        {"18446744073709551616.0.0", std::nullopt},
        {"18446744073709551615.0.0", InstallName{18446744073709551615ull, 0, 0, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_install_name(c.name), c.want) << c.name;
}

TEST(SpecText, FirstLineAndPlausibility) {
    // The third row shows that a line of bare quotes counts as blank, so the search moves on to
    // "lts/iron".
    const std::pair<std::string, std::optional<std::string>> lines[] = {
        {"# only comment\n'v20'\n", "v20"},
        {"  20.11.0  # pinned\r\n", "20.11.0"},
        {"\"\"\n\n lts/iron", "lts/iron"},
        {"' v20'", " v20"},  // no second trim after the quotes
        {"#\n  \n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, want] : lines) EXPECT_EQ(first_spec_line(text), want) << text;
    for (auto ok : {"lts/*", "lts/iron", "v20", "20.11.0", "node", "a+b_c-d"})
        EXPECT_TRUE(is_plausible_spec(ok)) << ok;
    // " v20" is what first_spec_line returns for a quoted leading blank, so this is where such a
    // spec gets refused.
    for (auto bad : {"", ">=18", "~/x", "../x", "a b", "/abs", "\\x", "a\\b", " v20"})
        EXPECT_FALSE(is_plausible_spec(bad)) << bad;
    // The length limit is inclusive: 80 characters pass and 81 do not.
    EXPECT_TRUE(is_plausible_spec(std::string(80, '1')));
    EXPECT_FALSE(is_plausible_spec(std::string(81, '1')));
}

TEST(ResolveManagedNode, NumericRequests) {
    struct Case {
        const char* spec;
        std::string want;  // label, or the error text
    };
    // "18" picks 18.19.0 over 18.17.1, and "LATEST" shows that the newest-install words ignore
    // case. The 20-digit request overflows and is reported as not installed, whereas ">=18"
    // contains characters no spec may have and is reported as unrecognisable.
    const Case cases[] = {
        {"18", "v18.19.0"},
        {"18.17", "v18.17.1"},
        {"v18.17.1", "v18.17.1"},
        {"21", "v21.0.0"},  // the release beats the pre-release with the same numbers
        {"node", "v21.0.0"},
        {"LATEST", "v21.0.0"},
        {"18.18",
         "error: 按 .nvmrc 需要 Node 18.18，但 nvm 或 fnm 中没有匹配的版本。请先安装，或在启动配置里填写 Node 路径。"},
        {"99999999999999999999",
         "error: 按 .nvmrc 需要 Node 99999999999999999999，但 nvm 或 fnm 中没有匹配的版本。请先安装，或在启动配置里填写 Node 路径。"},
        {">=18", "error: 无法识别 .nvmrc 中的 Node 版本"},
        {"SYSTEM", "none"},
    };
    Layout l;
    for (auto v : {"v18.17.1", "v18.19.0", "v21.0.0-rc.1", "v21.0.0"}) l.nvm_install(v);
    l.t.dir("home/.nvm/versions/node/20.11");  // not a version name
    l.t.dir("home/.nvm/versions/node/lts");
    for (const auto& c : cases) {
        l.version_file("work/proj/.nvmrc", std::string(c.spec) + "\n");
        auto r = l.resolve();
        std::string got = describe(r);
        // For a success, want doubles as the folder name, which works because the installs are
        // created with the leading v that the label keeps.
        if (r && *r) {
            EXPECT_EQ((*r)->note, std::string("按 .nvmrc 使用 nvm 的 Node ") + c.want) << c.spec;
            EXPECT_EQ((*r)->bin_dir, l.nvm() / "versions/node" / c.want / "bin") << c.spec;
        } else {
            EXPECT_EQ(got, c.want) << c.spec;
        }
    }
}

TEST(ResolveManagedNode, VersionFileSearch) {
    Layout l;
    l.nvm_install("v20.11.0");
    l.nvm_install("v18.19.0");
    // Both files are usable and ask for different versions, so the result shows which name is read
    // first.
    l.version_file("work/proj/.nvmrc", "# comment\n'v20'\n");
    l.version_file("work/proj/.node-version", "18\n");
    EXPECT_EQ(describe(l.resolve()), "按 .nvmrc 使用 nvm 的 Node v20.11.0 @ " +
                                         (l.nvm() / "versions/node/v20.11.0/bin").string());
    // A file with nothing but a comment gives no spec, so the second name in the same folder takes
    // over.
    l.version_file("work/proj/.nvmrc", "  # nothing\n\n");
    EXPECT_PRED2(starts, describe(l.resolve()), "按 .node-version 使用 nvm 的 Node v18.19.0");
    fs::remove(l.project / ".node-version");
    // With nothing usable left in the project folder, the search climbs to its parent.
    l.version_file("work/.node-version", "v20.11.0");
    EXPECT_PRED2(starts, describe(l.resolve()), "按 .node-version 使用 nvm 的 Node v20.11.0");
    // A folder in place of the file is passed over.
    l.t.dir("work/proj/.node-version");
    EXPECT_PRED2(starts, describe(l.resolve()), "按 .node-version 使用 nvm 的 Node v20.11.0");
}

TEST(ResolveManagedNode, OversizedOrNonUtf8FileStopsTheSearch) {
    Layout l;
    l.version_file("work/.nvmrc", "18\n");  // never reached
    // 5000 bytes exceed the limit of 4096. The contents would fail as a spec anyway, but here they
    // also must not let the search go on to the parent's "18".
    l.version_file("work/proj/.nvmrc", std::string(5000, '2'));
    EXPECT_EQ(describe(l.resolve()), "none");  // no installs: nothing to complain about
    l.nvm_install("v18.19.0");
    EXPECT_EQ(describe(l.resolve()), "error: 无法识别 .nvmrc 中的 Node 版本");
    l.version_file("work/proj/.nvmrc", "v18\xFF");
    EXPECT_EQ(describe(l.resolve()), "error: 无法识别 .nvmrc 中的 Node 版本");
    // Being within the limit, this file is read and found blank, so the search continues and the
    // parent's "18" is used this time.
    l.version_file("work/proj/.nvmrc", std::string(4096, ' ') );  // exactly the limit, blank
    EXPECT_PRED2(starts, describe(l.resolve()), "按 .nvmrc 使用 nvm 的 Node v18");
}

TEST(ResolveManagedNode, SearchVisitsThirtyTwoFolders) {
    Layout l;
    l.nvm_install("v20.11.0");
    // The project folder is the first; its 31st ancestor is the 32nd folder.
    std::string rel = "deep";
    // Gives 41 nested folders, so both the 32nd and the 33rd folder of the search lie inside the
    // temporary tree.
    for (int i = 0; i < 40; ++i) rel += "/d" + std::to_string(i);
    fs::path project = l.t.dir(rel);
    fs::path f32 = project;
    // From d39, 31 steps up lead to d8; its parent d7 is the 33rd folder.
    for (int i = 0; i < 31; ++i) f32 = f32.parent_path();
    std::ofstream(f32 / ".nvmrc") << "20\n";
    auto r = resolve_managed_node(project, "", l.env);
    ASSERT_TRUE(r && *r) << describe(r);
    fs::remove(f32 / ".nvmrc");
    std::ofstream(f32.parent_path() / ".nvmrc") << "20\n";  // the 33rd folder
    EXPECT_EQ(describe(resolve_managed_node(project, "", l.env)), "none");
    // Starting from d8 instead makes the same file the second folder's, which shows that distance
    // alone hid it.
    EXPECT_PRED2(starts, describe(resolve_managed_node(f32, "", l.env)), "按 .nvmrc 使用 nvm 的 Node");
}

TEST(ResolveManagedNode, AliasChains) {
    Layout l;
    l.nvm_install("v20.11.0");
    l.nvm_install("v22.1.0");
    l.nvm_alias("default", "lts/*");
    // A star in an alias name is an ordinary file name character; nothing is expanded.
    l.nvm_alias("lts/*", "lts/iron");
    l.nvm_alias("lts/iron", "v20.11.0");
    l.version_file("work/proj/.nvmrc", "lts/*");
    EXPECT_PRED2(starts, describe(l.resolve()), "按 .nvmrc 使用 nvm 的 Node v20.11.0");
    // Alias names are also looked up in lower case.
    l.version_file("work/proj/.nvmrc", "LTS/IRON");
    EXPECT_PRED2(starts, describe(l.resolve()), "按 .nvmrc 使用 nvm 的 Node v20.11.0");

    // A chain longer than 8 hops: the 9th request yields nothing and the
    // requests of the chain are matched themselves, from the 8th back.
    for (int i = 0; i < 10; ++i) l.nvm_alias("c" + std::to_string(i), "c" + std::to_string(i + 1));
    l.nvm_alias("c8", "22");  // hop 9 would be "22": too far, so "c8"... "c0" match nothing
    l.version_file("work/proj/.nvmrc", "c0");
    EXPECT_PRED2(starts, describe(l.resolve()), "error: 按 .nvmrc");
    // c7 is asked at depth 7, so its "22" arrives at depth 8 and is matched.
    l.nvm_alias("c7", "22");  // now reached by the 8th hop
    EXPECT_PRED2(starts, describe(l.resolve()), "按 .nvmrc 使用 nvm 的 Node v22.1.0");
}

TEST(ResolveManagedNode, DefaultAliasOnlyWithoutNodeOnPath) {
    Layout l;
    l.nvm_install("v20.11.0");
    l.nvm_alias("default", "20");
    TempTree bins;
    bins.link("with/node", real_node);
    bins.write("plain/node", "", 0644);  // no execute bit: does not count
    const std::string with = (bins / "with").string();
    const std::string plain = (bins / "plain").string();
    // The two leading empty entries are skipped, and the node in the last folder then rules out
    // the default alias.
    EXPECT_EQ(describe(l.resolve("::" + with)), "none");
    EXPECT_EQ(describe(l.resolve(plain + "::")),
              "使用 nvm 的默认 Node v20.11.0 @ " + (l.nvm() / "versions/node/v20.11.0/bin").string());
    EXPECT_PRED2(starts, describe(l.resolve("")), "使用 nvm 的默认 Node v20.11.0");
    // A default alias naming itself is ignored, and "default" is no version.
    l.nvm_alias("default", "default");
    // There is no version file, so a default that cannot be resolved gives no choice instead of an
    // error.
    EXPECT_EQ(describe(l.resolve("")), "none");
}

TEST(ResolveManagedNode, FnmAliasLinksAndInstalls) {
    Layout l;
    l.fnm_install("v20.11.0");
    // The link points at the installation folder, below the version name, so the label comes from
    // climbing up from its bin folder.
    l.t.link("home/.local/share/fnm/aliases/default", l.fnm() / "node-versions/v20.11.0/installation");
    EXPECT_EQ(describe(l.resolve()),
              "使用 fnm 的默认 Node v20.11.0 @ " +
                  (l.fnm() / "node-versions/v20.11.0/installation/bin").string());
    // A link to a folder without any version-named ancestor is labelled "node".
    l.t.link("custom/bin/node", real_node);
    fs::remove(l.fnm() / "aliases/default");
    // The custom folder has bin/node and is therefore accepted, though it lies outside the fnm
    // root.
    l.t.link("home/.local/share/fnm/aliases/default", l.t / "custom");
    EXPECT_EQ(describe(l.resolve()), "使用 fnm 的默认 Node node @ " + (l.t / "custom/bin").string());
    // Without a matching alias link, installs under node-versions are matched.
    l.version_file("work/proj/.node-version", "20.11");
    EXPECT_EQ(describe(l.resolve()),
              "按 .node-version 使用 fnm 的 Node v20.11.0 @ " +
                  (l.fnm() / "node-versions/v20.11.0/installation/bin").string());
}

TEST(ResolveManagedNode, NvmBeatsFnmAndBinFolderChoice) {
    Layout l;
    // Newer than the nvm install below, so a choice by version across managers would pick this
    // one.
    l.fnm_install("v20.11.0");
    // bin/node without an execute bit is skipped; the install's own node is used.
    l.t.write("home/.nvm/versions/node/v20.5.0/bin/node", "", 0644);
    l.t.link("home/.nvm/versions/node/v20.5.0/node", real_node);
    l.version_file("work/proj/.nvmrc", "20");
    EXPECT_EQ(describe(l.resolve()),
              "按 .nvmrc 使用 nvm 的 Node v20.5.0 @ " + (l.nvm() / "versions/node/v20.5.0").string());
}

TEST(DiscoverRoots, CandidatesAndDuplicates) {
    Layout l;
    l.nvm_install("v20.11.0");
    // Reaches the same folder as home/.nvm. The variable's candidate comes first, so the link's
    // spelling is kept and the home one is dropped as a duplicate.
    l.t.link("nvm-link", l.nvm());
    l.env.vars["NVM_DIR"] = (l.t / "nvm-link").string();
    // Blank after trimming, hence treated as unset.
    l.env.vars["NVM_HOME"] = "   ";
    // Versions directly inside the root also make an nvm root.
    l.t.link("home/.local/share/nvm/v18.0.0/bin/node", real_node);
    // An aliases folder alone is enough to make an fnm root, even with no installs.
    l.t.dir("home/.fnm/aliases");
    l.t.dir("home/.local/share/fnm/node-versions");
    l.env.vars["FNM_DIR"] = "\u3000" + (l.t / "nofnm").string();  // trimmed, then not a folder
    auto roots = discover_roots(l.env);
    // Both lists are compared in order, because an earlier root is searched first.
    EXPECT_EQ(roots.nvm, (std::vector<fs::path>{l.t / "nvm-link", l.t / "home/.local/share/nvm"}));
    EXPECT_EQ(roots.fnm, (std::vector<fs::path>{l.fnm(), l.t / "home/.fnm"}));

    HostEnv bare;  // no home: only variables count
    EXPECT_TRUE(discover_roots(bare).nvm.empty());
}

}  // namespace
}  // namespace quorvane_core::node_runtime
