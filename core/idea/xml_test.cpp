/*
 * Pins down the lenient reading rules of the tag reader, value decoding, attribute collection and
 * file loading. Most reader cases go through trace, which runs a reader to its final event and
 * flattens what it saw into one string, so a table row can state a whole document and its outcome.
 * The remaining reader tests call next() directly where single steps matter. The file tests work
 * in a temporary folder and build on files written earlier in the same test.
 */
#include "idea/xml.hpp"

#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "idea/testing.hpp"

namespace quorvane_core::idea {
namespace {

namespace fs = std::filesystem;

// The events of a text in a compact form: <a k=v>, <b/>, </a>, EOF, ERROR.
std::string trace(std::string_view text) {
    std::string out;
    TagReader reader(text);
    for (;;) {
        XmlEvent ev = reader.next();
        // Separates events; the check keeps a space from leading the string, so "</a>" alone
        // traces as "ERROR".
        if (!out.empty()) out += ' ';
        if (ev == XmlEvent::Eof) return out + "EOF";
        if (ev == XmlEvent::Error) return out + "ERROR";
        if (ev == XmlEvent::End) {
            // Attributes are left out here because the reader clears them for an end tag.
            out += "</" + reader.tag().name + ">";
            continue;
        }
        out += "<" + reader.tag().name;
        for (const auto& [k, v] : reader.tag().attributes) out += " " + k + "=" + v;
        out += ev == XmlEvent::Empty ? "/>" : ">";
    }
}

struct TraceCase {
    const char* what;
    std::string_view xml;
    std::string_view events;
};

TEST(TagReader, ReadsTheIdesFilesLeniently) {
    // In the malformed row, the lone '=' gives an empty name and is skipped up to the next space,
    // after which m is read normally. 1114112 is 0x110000, one past the largest code point, while
    // 0x10FFFF is still accepted and takes four bytes. In the mismatched row, b is innermost when
    // "</a>" arrives, so reading stops there and the last tag does not show up.
    const TraceCase cases[] = {
        {"plain nesting", R"(<a x="1"><b y='2'/></a>)", "<a x=1> <b y=2/> </a> EOF"},
        {"declaration, comments, CDATA and text are passed over",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- <x> -->\n<a>text & > \xEF\xBB\xBF<![CDATA[<b>]]></a>",
         "<a> </a> EOF"},
        {"a document type with an internal subset is skipped, its entity unknown",
         R"(<!DOCTYPE a [ <!ENTITY e "boom"> <!ELEMENT a (#PCDATA)> ]><a v="&e;" w="1"/>)", "<a w=1/> EOF"},
        {"prefixes are dropped from elements and attributes", R"(<ns:a ns:k="v"></ns:a>)", "<a k=v> </a> EOF"},
        {"a repeated attribute keeps the first", R"(<a k="1" k="2" j="3"/>)", "<a k=1 j=3/> EOF"},
        {"an unknown entity drops only its attribute", R"(<a k="&nbsp;" j="x"/>)", "<a j=x/> EOF"},
        {"an ampersand without semicolon drops its attribute", R"(<a k="a & b" j="x"/>)", "<a j=x/> EOF"},
        {"a surrogate or too large reference drops its attribute",
         R"(<a s="&#xD800;" t="&#1114112;" u="&#x10FFFF;"/>)", "<a u=\xF4\x8F\xBF\xBF/> EOF"},
        {"malformed attributes are dropped and reading goes on", R"(<a bare k=unquoted j="ok" = m="2"/>)",
         "<a j=ok m=2/> EOF"},
        {"'>' and '<' inside quoted values", R"(<a k="x>y<z"/>)", "<a k=x>y<z/> EOF"},
        {"predefined entities", R"(<a k="&lt;&gt;&amp;&apos;&quot;"/>)", "<a k=<>&'\"/> EOF"},
        {"white space around '='", "<a k = \"v\"\n j\t=\t'w'/>", "<a k=v j=w/> EOF"},
        {"a second top-level element", "<a/><b/>", "<a/> <b/> EOF"},
        {"end of input with open elements is a plain end", "<a><b>", "<a> <b> EOF"},
        {"a mismatched end tag", "<a><b></a></b>", "<a> <b> ERROR"},
        {"end tags compare the full name as written", "<x:a></y:a>", "<a> ERROR"},
        {"an end tag with nothing open", "</a>", "ERROR"},
        {"an empty element name", "< a/>", "ERROR"},
        {"a declaration other than a document type", "<!ELEMENT a><a/>", "ERROR"},
        {"an unterminated comment", "<a/><!-- x", "<a/> ERROR"},
        {"an unterminated tag", R"(<a k="v>)", "ERROR"},
        {"white space before '>' of an end tag", "<a></a \n>", "<a> </a> EOF"},
    };
    // EXPECT lets the remaining rows run after a failure, and the row's description tells which
    // one it was.
    for (const auto& c : cases) EXPECT_EQ(trace(c.xml), c.events) << c.what;
}

TEST(TagReader, StaysAtItsFinalEvent) {
    // The end tag names b while a is open, so the second call fails and the third must repeat that
    // result.
    TagReader reader("<a></b>");
    EXPECT_EQ(reader.next(), XmlEvent::Start);
    EXPECT_EQ(reader.next(), XmlEvent::Error);
    EXPECT_EQ(reader.next(), XmlEvent::Error);
    // Empty text holds no '<', so the first call is already the final one.
    TagReader done("");
    EXPECT_EQ(done.next(), XmlEvent::Eof);
    EXPECT_EQ(done.next(), XmlEvent::Eof);
}

TEST(TagReader, DecodesValuesByAttributeValueNormalisation) {
    struct Case {
        std::string_view raw;
        std::optional<std::string> decoded;
    };
    // The zero reference must yield one real NUL byte, hence the counted string constructor: a
    // plain "\0" literal would make an empty string. 20320 is 0x4F60, which encodes to E4 BD A0.
    // The long run of nines is refused as soon as the value passes 0x10FFFF, before it could wrap
    // round to something valid.
    const Case cases[] = {
        // Line breaks written as references stay real characters; literal ones become spaces.
        {"-Xmx1g&#10;-Dx=1", std::string("-Xmx1g\n-Dx=1")},
        {"a\r\nb\rc\nd\te", std::string("a b c d e")},
        {"&#x41;&#65;&#xe9;&#20320;", std::string("AA\xC3\xA9\xE4\xBD\xA0")},
        {"&#0;", std::string(1, '\0')},
        {"a  b", std::string("a  b")},
        {"&#X41;", std::nullopt},
        {"&#;", std::nullopt},
        {"&#99999999999999999999;", std::nullopt},
        {"&#xDFFF;", std::nullopt},
        {"&unknown;", std::nullopt},
        {"tail &", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_attr_value(c.raw), c.decoded) << c.raw;
}

TEST(TagReader, IgnoresTheDeclaredEncoding) {
    // The text is always UTF-8; a Latin-1 declaration must not turn é into Ã©.
    TagReader reader("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a k=\"\xC3\xA9\"/>");
    // Asserted, so that a wrong event ends the test before the attribute is accessed.
    ASSERT_EQ(reader.next(), XmlEvent::Empty);
    EXPECT_EQ(reader.tag().attributes.at(0).second, "\xC3\xA9");
}

TEST(AttrValues, CollectsFirstNonEmptyValuesAndFailsWhole) {
    std::string_view xml = R"(<project><modules>
        <module filepath="a.iml" filepath="dup.iml"/>
        <module filepath=""/>
        <other filepath="x"/>
        <m:module fileurl="u" filepath="b.iml"></m:module>
      </modules></project>)";
    // The first module keeps "a.iml" over its repeat, the empty path is left out, and "other" does
    // not match. "m:module" matches by its local name, which adds "b.iml".
    EXPECT_EQ(attr_values(xml, "module", "filepath"), (std::vector<std::string>{"a.iml", "b.iml"}));
    // An error after values were found still gives nothing.
    EXPECT_TRUE(attr_values(R"(<a><module filepath="a.iml"/></b>)", "module", "filepath").empty());
    // Running out of input inside an element is no error.
    EXPECT_EQ(attr_values(R"(<a><module filepath="a.iml"/>)", "module", "filepath"),
              (std::vector<std::string>{"a.iml"}));
}

TEST(ReadText, ReadsRegularUtf8FilesUpTo32MiB) {
    testing::TempDir dir;
    EXPECT_EQ(read_text(dir.write("bom.xml", "\xEF\xBB\xBF<a/>")), "<a/>");
    // Just one mark is removed; the second stays in the text as an ordinary character.
    EXPECT_EQ(read_text(dir.write("twobom.xml", "\xEF\xBB\xBF\xEF\xBB\xBFx")), "\xEF\xBB\xBFx");
    // In UTF-8, 0xE9 opens a three-byte sequence, but a quote follows it, so the whole file is
    // refused.
    EXPECT_EQ(read_text(dir.write("latin1.xml", "<a k=\"\xE9\"/>")), std::nullopt);
    EXPECT_EQ(read_text(dir / "missing.xml"), std::nullopt);
    EXPECT_EQ(read_text(dir.dir("folder.xml")), std::nullopt);

    // A FIFO must neither block nor count as a file.
    fs::path fifo = dir / "fifo.xml";
    // Asserted, because without the FIFO the next check would pass merely for a missing file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_text(fifo), std::nullopt);

    // Links are followed.
    fs::create_symlink(dir / "bom.xml", dir / "link.xml");
    // The link points at the file written at the start of this test, so the mark is stripped here
    // as well.
    EXPECT_EQ(read_text(dir / "link.xml"), "<a/>");

    // Sparse files: the size is what counts.
    fs::path big = dir.write("big.xml", "");
    // Growing an empty file fills it with zero bytes, which are ASCII and so valid UTF-8; size
    // alone decides the outcome. The limit itself is accepted, and one byte more is refused.
    fs::resize_file(big, max_ide_file_bytes);
    auto exact = read_text(big);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->size(), max_ide_file_bytes);
    fs::resize_file(big, max_ide_file_bytes + 1);
    EXPECT_EQ(read_text(big), std::nullopt);
}

}  // namespace
}  // namespace quorvane_core::idea
