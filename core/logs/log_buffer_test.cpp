#include "logs/log_buffer.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace quorvane_core::logs {
namespace {

using Masks = std::vector<std::string>;

TEST(CleanText, CarriageReturnsMasksAndCut) {
    struct Case {
        std::string in;
        Masks masks;
        std::string want;
    } cases[] = {
        {"a\r\nb", {}, "a\nb"},
        {"end\r", {}, "end"},
        {"tok=s3cr and s3cr again", {"s3cr"}, "tok=*** and *** again"},
        {"pw abc stays", {"abc"}, "pw abc stays"},
        {"aaaaaa", {"aaaa"}, "***aa"},
        {"Secret secret", {"secret"}, "Secret ***"},
        {"密码密码x", {"密码密码"}, "***x"},         // four characters, twelve bytes
        {"ab密码c", {"密码"}, "ab密码c"},             // two characters: never hidden
        {"x\xff" "y", {}, "x\xEF\xBF\xBDy"},           // invalid UTF-8 replaced
        // Long enough for the eight-bytes-at-a-time scan.
        {"0123456789\r0123456789", {}, "01234567890123456789"},
        {"0123456789é0123456789", {}, "0123456789é0123456789"},
        {"0123456789\xff" "0123456789", {}, "0123456789\xEF\xBF\xBD" "0123456789"},
        // Colour codes as Maven writes them go, also one a mask would hide behind.
        {"[\x1b[1;34mINFO\x1b[m] Building demo", {}, "[INFO] Building demo"},
        {"\x1b[0m", {}, ""},
        {"pw=s3\x1b[1mcr3t\x1b[0m!", {"s3cr3t"}, "pw=***!"},
        {"\x1b[38;5;196m红\x1b[0m\r", {}, "红"},
        {"a\x1b[?25h\x1b[2 qb", {}, "ab"},          // private parameters, an intermediate byte
        {"cut \x1b[12", {}, "cut "},
        {"0123456789012345678901234567890123456789012345678901234567890123\x1b[31mE", {},
         "0123456789012345678901234567890123456789012345678901234567890123E"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_text(c.in, c.masks), c.want) << c.in;

    std::string exact(4000, 'x');
    EXPECT_EQ(clean_text(exact, {}), exact);
    std::string over = exact + "y";
    EXPECT_EQ(clean_text(over, {}), exact + "…");
    // The cut counts characters, not bytes.
    std::string han;
    for (int i = 0; i < 4001; ++i) han += "字";
    std::string want;
    for (int i = 0; i < 4000; ++i) want += "字";
    EXPECT_EQ(clean_text(han, {}), want + "…");
}

// What terminals act on without showing goes whole, the text around and
// between the sequences stays.
TEST(CleanText, TitlesLinksAndCharacterSetsDropped) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"\x1b]0;my title\a$ npm start", "$ npm start"},                        // a title ended by BEL
        {"\x1b]2;build\x1b\\done", "done"},                                     // ... or by ESC '\'
        {"see \x1b]8;;https://example.com/a?b=1\x1b\\the docs\x1b]8;;\x1b\\ now", "see the docs now"},
        {"\x1b]8;id=x;file:///tmp/a\athere\x1b]8;;\a.", "there."},              // a link ended by BEL
        {"\x1b[1mbold\x1b(B\x1b[m plain", "bold plain"},                        // tput sgr0
        {"\x1b)0G1\x1b*B\x1b+B", "G1"},
        {"\x1b=keypad\x1b>", "keypad"},
        {"\x1b" "7saved\x1b" "8", "saved"},
        {"[\x1b]0;t\a\x1b[32mINFO\x1b[0m\x1b(B] up", "[INFO] up"},
        {"title cut \x1b]0;never ended", "title cut "},
        {"charset cut \x1b(", "charset cut "},
        // No ESC is ever kept: any other one goes with the ASCII byte after it.
        {"\x1bMup, lone at the end \x1b", "up, lone at the end "},
        {"x\x1b\x1b\x1b[1my", "xy"},
        {"\x1b" "creset", "reset"},                                            // ESC c
        {"\x1b#8\x1b%Gx", "x"},                                                // nF: intermediates, final
        {"\x1b红字", "红字"},                                                    // a character after it stays
        {"a\x1bPq#0;2;0;0;0\x1b\\b", "ab"},                                    // DCS (sixel) up to ST
        {"a\x1bPtmux;\x1b\x1b]0;t\a\x1b\\b", "ab"},                            // tmux's pass-through
        {"a\x1b_Gf=100;AAAA\x1b\\b\x1b^pm\x1b\\c\x1bXsos\x1b\\d", "abcd"},   // APC, PM, SOS
        {"dcs cut \x1bPq#0;2", "dcs cut "},
        {"红\x1b]0;标题\a字", "红字"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_text(c.in, {}), c.want) << c.in;
    // A mask hidden behind a link's markup is found once it has gone.
    EXPECT_EQ(clean_text("k=\x1b]8;;x\x1b\\s3cr3t\x1b]8;;\x1b\\", Masks{"s3cr3t"}), "k=***");
    // A level behind a title is found.
    auto cleaned = clean_text("\x1b]0;svc\a" "ERROR boom", {});
    EXPECT_EQ(level_of(cleaned), "ERROR");
}

TEST(LevelOf, FirstLevelInFixedOrderWins) {
    struct Case {
        std::string text, level;
    } cases[] = {
        {"2024-05-01 09:30:12.045  INFO 1 --- [main] o.s.Demo : hi", "INFO"},
        {"WARNING: deprecated", "WARN"},
        {"some WARNING in the middle", "UNKNOWN"},
        {"x ERROR\tdetail", "ERROR"},
        {"a INFO then ERROR b", "ERROR"},
        {"an error here", "UNKNOWN"},
        {"DEBUG", "DEBUG"},
        {"trailing TRACE", "UNKNOWN"},
        {" TRACE ", "TRACE"},
        {"", "UNKNOWN"},
        {"INFOx then DEBUG x", "INFO"},
        {"x  WARN  y ERRORS z", "WARN"},
        {"x DEBUG y WARN\tz INFO w", "WARN"},
        {"ends with WARN", "UNKNOWN"},
        {"ERRORS", "ERROR"},
    };
    for (const auto& c : cases) EXPECT_EQ(level_of(c.text), c.level) << c.text;
}

// Texts are scanned sixteen bytes at a time: a level must be found wherever
// it stands against those blocks and against the end.
TEST(LevelOf, FoundAtEveryOffset) {
    for (std::size_t off = 0; off < 40; ++off) {
        std::string pad(off, 'x');
        SCOPED_TRACE(off);
        EXPECT_EQ(level_of(pad + " WARN y"), "WARN");
        EXPECT_EQ(level_of(pad + " WARN\ty"), "WARN");
        EXPECT_EQ(level_of(pad + " WARN"), "UNKNOWN");   // nothing after it
        EXPECT_EQ(level_of(pad + " WARNy z"), "UNKNOWN");
        EXPECT_EQ(level_of(pad + "WARN y"), off == 0 ? "WARN" : "UNKNOWN");
        EXPECT_EQ(level_of("a INFO " + pad + " ERROR b"), "ERROR");
        EXPECT_EQ(level_of(pad + " TRACE " + pad + " DEBUG x" + pad), "DEBUG");
    }
}

// A read's scan must find each of its lines' level exactly as the line's own
// scan does, wherever the line lies against the scan's 64-byte words and the
// read's ends: random lines of level words, blanks, TABs and capitals, many
// to a read, at every shift of the read's start.
TEST(ReadScan, LevelsAndPlainnessMatchThePerLineScans) {
    static constexpr std::string_view parts[] = {"ERROR", "WARN", "INFO", "DEBUG", "TRACE", " ", " ", "\t",
                                                 "E",     "W",    "x",    "ERRORS", "0",   " INFO ", "WAR"};
    uint32_t rnd = 12345;
    auto next = [&rnd] {
        rnd = rnd * 1103515245u + 12345u;
        return rnd >> 8;
    };
    for (std::size_t shift = 0; shift < 70; ++shift) {
        std::string read(shift, 'x');
        read += '\n';
        std::vector<std::pair<std::size_t, std::size_t>> lines;  // offset, length
        while (read.size() < 3000) {
            std::size_t start = read.size();
            std::size_t words = next() % 12;
            for (std::size_t w = 0; w < words; ++w) read += parts[next() % std::size(parts)];
            lines.emplace_back(start, read.size() - start);
            read += '\n';
        }
        read.pop_back();  // the last line ends with the read
        ReadScan scan;
        ASSERT_TRUE(scan.scan(read));
        for (auto [off, len] : lines) {
            std::string_view line = std::string_view(read).substr(off, len);
            ASSERT_EQ(scan.level_of(line), level_of(line)) << "shift " << shift << " line \"" << line << "\"";
        }
    }
}

TEST(ReadScan, PlainOnlyWithoutCarriageReturnOrHighByte) {
    for (std::size_t at : {0, 1, 15, 16, 63, 64, 65, 127, 128, 200, 255}) {
        std::string read(256, 'a');
        ReadScan scan;
        EXPECT_TRUE(scan.scan(read));
        for (char odd : {'\r', '\x1b', '\x80', '\xff'}) {
            read[at] = odd;
            EXPECT_FALSE(scan.scan(read)) << at << " " << int(odd);
            EXPECT_EQ(scan.scan(read), plain_text(read));
        }
    }
}

TEST(LogBuffer, PushNumbersFromOneAndStampsLocalTime) {
    LogBuffer b;
    const auto& first = b.push("stdout", "hello INFO x", {});
    EXPECT_EQ(first.seq, 1u);
    EXPECT_EQ(first.stream, "stdout");
    EXPECT_EQ(first.text, "hello INFO x");
    EXPECT_EQ(first.level, "INFO");
    EXPECT_TRUE(std::regex_match(first.ts, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})"))) << first.ts;
    EXPECT_EQ(b.push("system", "two", {}).seq, 2u);
    EXPECT_EQ(b.last_seq(), 2u);
}

class FullBuffer : public ::testing::Test {
protected:
    void fill(int n) {
        for (int i = 1; i <= n; ++i) b.push("stdout", "line " + std::to_string(i), {});
    }
    LogBuffer b;
};

TEST_F(FullBuffer, EvictionAndResetRule) {
    // The oldest line that reads "line 1…": the first line until the ring
    // wraps, then line 10.
    auto oldest_one = [&] { return b.query(0, max_page, "line 1", {}).lines.at(0).seq; };
    fill(8000);
    EXPECT_EQ(oldest_one(), 1u);
    b.push("stdout", "line 8001", {});
    EXPECT_EQ(oldest_one(), 10u);
    EXPECT_EQ(b.size(), 8000u);
    auto p = b.query(1, 10, {}, {});
    EXPECT_FALSE(p.reset);
    ASSERT_EQ(p.lines.size(), 10u);
    EXPECT_EQ(p.lines.front().seq, 2u);

    b.push("stdout", "line 8002", {});
    p = b.query(1, 10, {}, {});
    EXPECT_TRUE(p.reset);
    ASSERT_EQ(p.lines.size(), 10u);
    EXPECT_EQ(p.lines.front().seq, 7993u);
    EXPECT_EQ(p.lines.back().seq, 8002u);
    // The largest number saturates instead of wrapping round to a reset.
    EXPECT_FALSE(b.query(UINT64_MAX, 10, {}, {}).reset);
}

// Once full, slots are overwritten in place: every line shows its own text,
// whether it is shorter or longer than the one it replaced.
TEST_F(FullBuffer, OverwrittenSlotsHoldTheirNewLines) {
    std::string wide(3000, 'w');
    for (int i = 0; i < 8000; ++i) b.push("stderr", wide + std::to_string(i), {});
    fill(8000);
    auto p = b.query(0, 2000, {}, {});
    ASSERT_EQ(p.lines.size(), 2000u);
    EXPECT_EQ(p.lines.front().text, "line 6001");
    EXPECT_EQ(p.lines.front().stream, "stdout");
    EXPECT_EQ(p.lines.back().text, "line 8000");
    EXPECT_EQ(p.lines.back().seq, 16000u);
    Masks masks{wide};
    b.push("stdout", wide + " tail", masks);
    EXPECT_EQ(b.query(0, 1, {}, {}).lines.at(0).text, "*** tail");
}

TEST_F(FullBuffer, LimitsAndAfter) {
    fill(100);
    auto p = b.query(0, 0, {}, {});
    ASSERT_EQ(p.lines.size(), 1u);
    EXPECT_EQ(p.lines[0].seq, 100u);
    EXPECT_EQ(b.query(100, 10, {}, {}).lines.size(), 0u);
    EXPECT_FALSE(b.query(100, 10, {}, {}).reset);
    EXPECT_EQ(b.query(500, 10, {}, {}).lines.size(), 0u);
    p = b.query(95, 10, {}, {});
    ASSERT_EQ(p.lines.size(), 5u);
    EXPECT_EQ(p.lines[0].seq, 96u);
    fill(5000);
    EXPECT_EQ(b.query(0, 5000, {}, {}).lines.size(), 2000u);
    EXPECT_EQ(b.query(1, 5000, {}, {}).lines.size(), 2000u);
}

TEST_F(FullBuffer, LevelAndGrepFilters) {
    b.push("stdout", "x  INFO 1 --- Tomcat started", {});
    b.push("stdout", "x ERROR boom", {});
    b.push("stdout", "plain", {});
    b.push("stdout", "x  INFO 1 --- other", {});
    EXPECT_EQ(b.query(0, 10, {}, "ALL").lines.size(), 4u);
    EXPECT_EQ(b.query(0, 10, {}, "").lines.size(), 4u);
    EXPECT_EQ(b.query(0, 10, {}, "INFO").lines.size(), 2u);
    EXPECT_EQ(b.query(0, 10, {}, "info").lines.size(), 0u);
    auto p = b.query(0, 10, "TOMCAT", {});
    ASSERT_EQ(p.lines.size(), 1u);
    EXPECT_EQ(p.lines[0].seq, 1u);
    EXPECT_EQ(b.query(0, 10, "tomcat", "ERROR").lines.size(), 0u);
    // Filters apply before the page is cut: the last filtered line, not the last line.
    p = b.query(0, 1, {}, "ERROR");
    ASSERT_EQ(p.lines.size(), 1u);
    EXPECT_EQ(p.lines[0].seq, 2u);
    p = b.query(1, 1, {}, "INFO");
    ASSERT_EQ(p.lines.size(), 1u);
    EXPECT_EQ(p.lines[0].seq, 4u);
}

TEST(LogBuffer, EmptyBufferNeverResets) {
    LogBuffer b;
    auto p = b.query(5, 10, {}, {});
    EXPECT_FALSE(p.reset);
    EXPECT_TRUE(p.lines.empty());
    EXPECT_EQ(b.last_seq(), 0u);
}

}  // namespace
}  // namespace quorvane_core::logs
