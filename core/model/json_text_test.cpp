// The text writer must give exactly what the value writer and text::dump
// give: the page and the command-line tool compare answers as bytes.
#include "model/json.hpp"

#include <gtest/gtest.h>

namespace qm = quorvane_core::model;
namespace qt = quorvane_core::text;

namespace {

// The label is the awkward text itself, so a failure shows which input caused it.
template <class T>
void expect_same(const T& v, const std::string& label) {
    EXPECT_EQ(qm::to_json_text(v), qt::dump(qm::to_json(v))) << label;
}

// Texts at the edges of the escaping rules and of UTF-8.
const std::vector<std::string>& awkward_texts() {
    // Built once on first use and kept for the whole run, so returning a reference is valid.
    static const std::vector<std::string> texts = [] {
        // The text with a NUL needs its length, 19, or it would end after "nul ". Each hex escape
        // is followed by something that is no hex digit, since C++ would otherwise take that
        // character into the escape.
        std::vector<std::string> t = {
            "",
            "plain ascii / slash",
            "quote \" backslash \\ tab \t newline \n cr \r bs \b ff \f",
            std::string("nul \0 in the middle", 19),
            "\x01\x0b\x1f\x7f del and unit separators",
            "中文 日志 é ß €",
            "four bytes \xF0\x9F\x98\x80 and U+10FFFF \xF4\x8F\xBF\xBF",
            "U+0080 \xC2\x80 U+07FF \xDF\xBF U+0800 \xE0\xA0\x80 U+FFFF \xEF\xBF\xBF",
            "ESC colour \x1b[31mred\x1b[0m",
            // Ill-formed UTF-8 of every kind the library replaces.
            "lone continuation \x80 byte",
            "bad \xff byte",
            "overlong \xC0\xAF and \xE0\x80\xAF",
            "surrogate \xED\xA0\x80 half",
            "above U+10FFFF \xF4\x90\x80\x80",
            "truncated at the end \xE4\xB8",
            "truncated before ascii \xE4\xB8x",
            "\xC3",
            "\xF0\x9F\x98",
        };
        // One string with the 128 ASCII bytes, NUL included, so each escape and each unescaped
        // character is compared at least once.
        std::string every;
        for (int c = 0; c < 0x80; ++c) every += static_cast<char>(c);
        t.push_back(every);
        return t;
    }();
    return texts;
}

}  // namespace

TEST(JsonText, EveryRecordMatchesTheValueWriter) {
    // Each text is put through string members, list elements and a map key, since these reach the
    // escaping code by different ways.
    for (const std::string& s : awkward_texts()) {
        qm::EnvVar env{s, s, true, false};
        qm::RunConfig cfg = qm::RunConfig::new_default(s, s);
        cfg.id = s;
        cfg.env_vars = {env, {"K", "", false, true}};
        cfg.user_settings_override = true;

        // Leaves pid and exit code unset, to compare null on both sides.
        qm::RunSnapshot idle;
        idle.project_id = s;
        // Numbers at their limits. The smallest 32-bit int is written as -2147483647 - 1 because
        // the literal 2147483648 does not fit that type.
        qm::RunSnapshot ran{s, "i", "c", qm::RunStatus::StartFailed, 4294967295u, true, s, s, -2147483647 - 1, s,
                            18446744073709551615ull};

        qm::ProjectView node;
        node.id = s;
        node.name = s;
        node.path = s;
        node.build_type = qm::BuildType::Node;
        node.launcher = "pnpm";
        node.scripts = {s, "dev"};
        // The awkward text as a key also checks that both writers sort the map alike.
        node.script_commands = {{s, s}, {"dev", "vite"}};
        node.package_scripts = {s};
        node.run = ran;
        qm::ProjectView empty;

        qm::GroupView group{s, s, -3, s, {{s, s, "", s, 9223372036854775807}, {"p", "", "c", "", -1}}};
        qm::GroupActionResult action{s, s, {{s, s, qm::GroupMemberOutcome::Failed, s}}};
        // The second line has the largest unsigned 64-bit seq and otherwise empty strings.
        qm::LogBatch batch{{{1, s, "stdout", "INFO", s}, {18446744073709551615ull, "", "", "", ""}}, true, 7};

        expect_same(env, s);
        expect_same(cfg, s);
        expect_same(idle, s);
        expect_same(ran, s);
        expect_same(qm::ScriptRun{s, s, true, false, s, "", std::nullopt, s}, s);
        expect_same(std::vector<qm::ProjectView>{node, empty}, s);
        expect_same(std::vector<qm::GroupView>{group}, s);
        expect_same(action, s);
        expect_same(batch, s);
        expect_same(qm::MavenHomeInfo{s, s}, s);
        expect_same(qm::PackageVersion{s, {s, s}}, s);
    }
    // Empty containers hold no text, so they are checked once, outside the loop.
    expect_same(std::vector<qm::ProjectView>{}, "empty list");
    expect_same(qm::LogBatch{}, "empty batch");
}
