/*
 * Checks with tables how lines are split into arguments and how arguments are shown again.
 * Splitting must return either the exact pieces or one fixed error, and showing has its own tables
 * because it does not undo the split.
 */
#include "argsplit/argsplit.hpp"

#include <gtest/gtest.h>

namespace qa = quorvane_core::argsplit;
using Args = std::vector<std::string>;

TEST(SplitArgs, Table) {
    struct Case { std::string line; Args want; };
    const Case cases[] = {
        {"", {}},
        {" \t \t", {}},
        {"a  b", {"a", "b"}},
        {"  -Xmx512m\t-Dx=1  ", {"-Xmx512m", "-Dx=1"}},
        {"''", {""}},
        {"\"\"", {""}},
        {"a '' b", {"a", "", "b"}},
        {"a'b c'd", {"ab cd"}},
        {"\"x\"'y'z", {"xyz"}},
        {R"("a\"b")", {"a\"b"}},
        {R"("\n")", {"n"}},
        {R"("a\\b")", {"a\\b"}},
        {R"("a\ b")", {"a b"}},
        {R"('a\b"c')", {"a\\b\"c"}},
        {R"(\ b)", {"\\", "b"}},
        {R"(C:\dir\file)", {"C:\\dir\\file"}},
        {"a\nb\rc", {"a\nb\rc"}},              // only space and TAB separate
        {"a\u3000b", {"a\u3000b"}},
        {"--name=\"张 三\" 中文", {"--name=张 三", "中文"}},
        {"\"it's\"", {"it's"}},
    };
    for (const auto& c : cases) {
        auto r = qa::split_args(c.line);
        ASSERT_TRUE(r) << c.line;
        EXPECT_EQ(*r, c.want) << c.line;
    }
}

TEST(SplitArgs, UnclosedQuotes) {
    // In the third line the backslash takes the closing quote, so the quote stays open. Pieces
    // finished earlier, such as x and y in the fifth, are not returned either.
    for (std::string line : {"'abc", "a \"b", R"("abc\")", R"("a\)", "x 'y' \"", "'"}) {
        auto r = qa::split_args(line);
        ASSERT_FALSE(r) << line;
        EXPECT_EQ(r.error().kind, quorvane_core::ErrorKind::Invalid);
        EXPECT_EQ(r.error().display(), "参数引号没有闭合");
    }
}

TEST(QuoteDisplay, Table) {
    struct Case { std::string arg, want; };
    // `C:\x y\` is shown ending in `\"`, which split_args() would read as an escaped quote.
    const Case cases[] = {
        {"-Dspring.profiles.active=dev", "-Dspring.profiles.active=dev"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"a\tb", "\"a\tb\""},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"x\"", R"("x\"")"},
        {R"(C:\x y\)", R"("C:\x y\")"},   // backslashes are not doubled
        {R"(a\b)", R"(a\b)"},
        {"'q'", "'q'"},
    };
    for (const auto& c : cases) EXPECT_EQ(qa::quote_display(c.arg), c.want) << c.arg;
}

TEST(DisplayCommand, JoinsQuotedPieces) {
    EXPECT_EQ(qa::display_command("mvn", {}), "mvn");
    EXPECT_EQ(qa::display_command("/opt/my tools/mvn", {"spring-boot:run", "", "-Dx=a b"}),
              R"("/opt/my tools/mvn" spring-boot:run "" "-Dx=a b")");
}
