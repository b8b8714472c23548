#include "text/text.hpp"

#include <gtest/gtest.h>

namespace qt = quorvane_core::text;

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"  a b  ", "a b"},
        {"\t\n\r a\n", "a"},
        {"\u3000名字\u00A0", "名字"},
        {"\u2003x\u200A", "x"},
        {"\u0085\u2028\u2029\u202F\u205F\u1680y", "y"},
        {"\u200Bz", "\u200Bz"},  // zero-width space is not White_Space
        {"", ""},
        {" \u3000 ", ""},
        {"a\xFF ", "a\xFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(qt::trim(c.in), c.out) << c.in;
}

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSubpart) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"abc", "abc"},
        {"\xE2\x82", "\uFFFD"},              // truncated sequence: one replacement
        {"\xE2\x82x", "\uFFFDx"},
        {"\xFF\xFE", "\uFFFD\uFFFD"},
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate: lead byte not followed by valid continuation
        {"\xF0\x9F\x98\x80", "\U0001F600"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(qt::utf8_lossy(c.in), c.out);
}

TEST(Utf8, CountsScalarValues) {
    EXPECT_EQ(qt::char_count("abc"), 3u);
    EXPECT_EQ(qt::char_count("名字"), 2u);
    EXPECT_EQ(qt::char_count("\U0001F600"), 1u);
    EXPECT_EQ(qt::char_count("\xFF" "a"), 2u);
    EXPECT_TRUE(qt::is_valid_utf8("名字"));
    EXPECT_FALSE(qt::is_valid_utf8("\xE2\x82"));
}

// ASCII is skipped a word at a time: a bad or good sequence at any offset
// around the word edges must still be seen.
TEST(Utf8, ValidityAtEveryOffsetOfAnAsciiRun) {
    for (std::size_t at = 0; at <= 20; ++at) {
        std::string ascii(20, 'a');
        struct Case {
            std::string_view piece;
            bool valid;
        } cases[] = {{"\xFF", false}, {"\xC3\xA9", true}, {"\xE2\x82", false}, {"\xF0\x9F\x98\x80", true},
                     {"\xED\xA0\x80", false}};
        for (const auto& c : cases) {
            std::string s = ascii;
            s.insert(at, c.piece);
            EXPECT_EQ(qt::is_valid_utf8(s), c.valid) << at << " " << c.piece.size();
        }
    }
}

TEST(Dump, NeverThrowsOnInvalidUtf8) {
    qt::Json j = {{"text", std::string("a\xFF") + "\t名"}};
    EXPECT_EQ(qt::dump(j), "{\"text\":\"a\uFFFD\\t名\"}");
}

TEST(FirstChars, CountsScalarValues) {
    EXPECT_EQ(qt::first_chars("abc", 2), "ab");
    EXPECT_EQ(qt::first_chars("中文字", 2), "中文");
    EXPECT_EQ(qt::first_chars("ab", 5), "ab");
    // An invalid byte counts as one character.
    EXPECT_EQ(qt::first_chars("\xFF" "a" "b", 2), "\xFF" "a");
}

TEST(AsciiCase, IgnoresOnlyAsciiLetters) {
    EXPECT_TRUE(qt::ascii_iequals("Node.EXE", "node.exe"));
    EXPECT_FALSE(qt::ascii_iequals("nodé", "NODÉ"));
    EXPECT_EQ(qt::ascii_lower("APPLICATION-Test.YAML"), "application-test.yaml");
    EXPECT_TRUE(qt::ascii_istarts_with("APPLICATION-x", "application-"));
}

// The same answers as std::string_view::find wherever a needle stands
// relative to the 16-byte blocks and the end, and for the near misses
// (first and last byte right, the middle wrong) a block scan must verify.
TEST(Occurring, AgreesWithFindAtEveryPosition) {
    auto contains = [](std::string_view hay, std::string_view needle) {
        return qt::occurring(hay, std::span<const std::string_view>(&needle, 1)) == 1;
    };
    const std::string needles[] = {"FAIL", "Started ", "s3cret-value", "ab", "x", "\xE5\xAD\x97"};
    for (const std::string& needle : needles) {
        for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17},
                                 std::size_t{100}}) {
            // Filler that shares the needle's first byte: "INFO" for "FAIL".
            std::string base(size, needle[0] == 'x' ? 'y' : 'x');
            for (std::size_t i = 1; i < size; i += 5) base[i] = needle[0];
            SCOPED_TRACE(needle + " in " + std::to_string(size) + " bytes");
            EXPECT_EQ(contains(base, needle), base.find(needle) != std::string::npos);
            for (std::size_t at = 0; at + needle.size() <= size; ++at) {
                std::string hay = base;
                hay.replace(at, needle.size(), needle);
                EXPECT_TRUE(contains(hay, needle)) << "at " << at;
                if (needle.size() > 2) {
                    hay[at + 1] = '\0';  // first and last byte still there
                    EXPECT_EQ(contains(hay, needle), hay.find(needle) != std::string::npos) << "at " << at;
                }
            }
        }
    }
    EXPECT_TRUE(contains("abc", ""));
    EXPECT_FALSE(contains("ab", "abc"));
}

TEST(Occurring, AnswersEachNeedleOfSeveral) {
    std::string hay(200, '.');
    hay.replace(150, 4, "FAIL");
    hay.replace(20, 8, "Started ");
    const std::string too_long(201, 'z');
    const std::string_view needles[] = {"FAIL", "absent", "Started ", "", too_long};
    EXPECT_EQ(qt::occurring(hay, needles), 0b01101u);
    EXPECT_EQ(qt::occurring("", needles), 0b01000u);
}
