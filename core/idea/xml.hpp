#pragma once
// Reading the IDE's XML files. A narrow tag reader of our own rather than
// libxml2's xmlTextReader: the IDE files must be read leniently (a repeated or
// undecodable attribute is dropped and reading goes on, an unknown entity only
// loses its attribute, a file that ends inside an element still counts),
// and xmlTextReader stops with a fatal error on each of these. It loads
// nothing from outside: document types are skipped without processing, only
// the five predefined entities and character references are resolved, so
// external entities and entity expansion bombs cannot occur.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane_core::idea {

// IDE files larger than this are ignored.
inline constexpr std::size_t max_ide_file_bytes = 33'554'432;

// The text of a regular file (links followed) of at most 32 MiB, without a
// leading byte-order mark; nullopt when unreadable, larger or not UTF-8.
std::optional<std::string> read_text(const std::filesystem::path& p);

// (local name, decoded value) in document order.
using Attributes = std::vector<std::pair<std::string, std::string>>;

// The value of the first attribute with exactly this name.
const std::string* first_attr(const Attributes& attrs, std::string_view name);

struct Tag {
    std::string name;  // local name (any prefix dropped)
    Attributes attributes;
};

enum class XmlEvent { Start, Empty, End, Eof, Error };

// Pulls start, empty-element and end tags out of a text; everything between
// tags (text, comments, CDATA, processing instructions, document types) is
// passed over. End tags must match the innermost open start tag as written.
// Running out of input with elements still open is a plain Eof. After Eof or
// Error every further call returns the same event.
class TagReader {
public:
    explicit TagReader(std::string_view text) : s_(text) {}
    XmlEvent next();
    // The tag of the last Start or Empty event; for End, only its local name.
    const Tag& tag() const { return tag_; }

private:
    XmlEvent fail();
    XmlEvent read_end_tag();
    XmlEvent read_start_tag();
    bool skip_past(std::string_view terminator);
    bool skip_doctype();
    void read_attributes(std::string_view body);

    std::string_view s_;
    std::size_t pos_ = 0;
    std::vector<std::string> open_;  // names as written, outermost first
    Tag tag_;
    std::optional<XmlEvent> final_;
};

// Decodes an attribute value as XML 1.0 attribute-value normalisation does:
// the predefined entities and character references are resolved, each literal
// TAB, LF or CR (CR LF together) becomes a space. nullopt when a reference
// cannot be decoded.
std::optional<std::string> decode_attr_value(std::string_view raw);

// For every start or empty tag named `element`, the first `attribute` value
// when non-empty, in document order; empty when the reader fails anywhere.
std::vector<std::string> attr_values(std::string_view text, std::string_view element,
                                     std::string_view attribute);

}  // namespace quorvane_core::idea
