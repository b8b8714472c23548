/*
 * Turns XML text into a stream of tags in one forward scan over a string view. next() looks for
 * the next '<', skips what is not a tag, and hands tags to read_start_tag or read_end_tag, which
 * fill tag_ and move pos_ past the closing '>'. A start tag pushes its name on open_ and the
 * matching end tag pops it. Faults in the tag structure end the reading through fail(), while
 * faults inside attributes cost only attributes. attr_values runs this loop for one element and
 * attribute; read_text loads a file as checked UTF-8.
 */
#include "idea/xml.hpp"

#include <algorithm>

#include "paths/files.hpp"
#include "text/text.hpp"

namespace quorvane_core::idea {

namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Cuts at the first colon only, so "a:b:c" gives "b:c".
std::string_view local_name(std::string_view name) {
    auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Enough of the XML name rules to keep markup characters out of names.
bool plausible_name(std::string_view name) {
    // The local part must be non-empty too: "x:" is refused, while ":a" passes as "a".
    if (name.empty() || local_name(name).empty()) return false;
    for (char c : name) {
        // Where char is signed, bytes from 0x80 up are negative; without the cast they would count
        // as control characters and non-ASCII names would be refused.
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == '<' || c == '&' || c == '"' || c == '\'' || c == '=') return false;
    }
    return true;
}

// Expects a scalar value of at most 0x10FFFF, which char_reference ensures, so four bytes are
// enough. U+00E9 takes the second branch: 0xC0 | 3 gives C3, 0x80 | 0x29 gives A9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The code point of "#N" / "#xH" (without '&' and ';'); nullopt when it is
// not a well-formed reference to a Unicode scalar value.
std::optional<char32_t> char_reference(std::string_view ref) {
    if (ref.size() < 2 || ref[0] != '#') return std::nullopt;
    // Only a lower-case 'x' marks hexadecimal; in "#X41" the 'X' is read as a decimal digit and
    // refused.
    bool hex = ref[1] == 'x';
    std::string_view digits = ref.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    uint32_t cp = 0;
    for (char c : digits) {
        uint32_t d;
        if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
        else return std::nullopt;
        // Before this step cp is at most 0x10FFFF, so the result is at most 0x10FFFFFF and fits 32
        // bits.
        cp = cp * (hex ? 16 : 10) + d;
        if (cp > 0x10FFFF) return std::nullopt;  // also stops any overflow
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) return std::nullopt;
    return static_cast<char32_t>(cp);
}

}  // namespace

std::optional<std::string> read_text(const std::filesystem::path& p) {
    auto file = paths::read_regular(p, max_ide_file_bytes);
    if (!file || file->over_limit) return std::nullopt;
    std::string_view bytes = file->bytes;
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    // IDE files are mostly ASCII: only the rest needs the full check.
    std::size_t ascii = 0;
    while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
    // The skipped prefix is pure ASCII, so the rest starts on a character boundary and can be
    // checked by itself.
    if (!text::is_valid_utf8(bytes.substr(ascii))) return std::nullopt;
    return std::string(bytes);
}

// The result points into attrs, so a caller using a reader's tag must copy the value before the
// next call of next().
const std::string* first_attr(const Attributes& attrs, std::string_view name) {
    for (const auto& [k, v] : attrs)
        if (k == name) return &v;
    return nullptr;
}

std::optional<std::string> decode_attr_value(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        char c = raw[i];
        if (c == '&') {
            auto semi = raw.find(';', i + 1);
            if (semi == std::string_view::npos) return std::nullopt;
            std::string_view ref = raw.substr(i + 1, semi - i - 1);
            if (ref == "lt") out.push_back('<');
            else if (ref == "gt") out.push_back('>');
            else if (ref == "amp") out.push_back('&');
            else if (ref == "apos") out.push_back('\'');
            else if (ref == "quot") out.push_back('"');
            else if (auto cp = char_reference(ref)) append_utf8(out, *cp);
            else return std::nullopt;
            // Scanning goes on after the semicolon and decoded text is not looked at again, so
            // "&amp;lt;" becomes "&lt;" and not "<".
            i = semi + 1;
        } else if (c == '\r') {
            out.push_back(' ');
            // CR LF is consumed as a pair, giving one space instead of two.
            i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
        } else {
            out.push_back(c == '\t' || c == '\n' ? ' ' : c);
            ++i;
        }
    }
    return out;
}

// Storing the event in final_ is what makes later calls of next() repeat it instead of scanning on
// from the failed place.
XmlEvent TagReader::fail() {
    final_ = XmlEvent::Error;
    return XmlEvent::Error;
}

bool TagReader::skip_past(std::string_view terminator) {
    auto at = s_.find(terminator, pos_);
    if (at == std::string_view::npos) return false;
    pos_ = at + terminator.size();
    return true;
}

// Passes over a document type declaration, internal subset included, without
// interpreting any of it.
bool TagReader::skip_doctype() {
    // A '>' ends the declaration only outside quotes and brackets, so those closing the entries of
    // an internal subset are passed over. pos_ stays put when no end is found.
    char quote = 0;
    int brackets = 0;
    for (std::size_t i = pos_; i < s_.size(); ++i) {
        char c = s_[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            if (brackets > 0) --brackets;
        } else if (c == '>' && brackets == 0) {
            pos_ = i + 1;
            return true;
        }
    }
    return false;
}

XmlEvent TagReader::next() {
    if (final_) return *final_;
    for (;;) {
        // Jumping to the next '<' passes over character data, including any stray '&' or '>' in
        // it.
        auto lt = s_.find('<', pos_);
        if (lt == std::string_view::npos) {
            pos_ = s_.size();
            final_ = XmlEvent::Eof;
            return XmlEvent::Eof;
        }
        pos_ = lt;
        std::string_view rest = s_.substr(pos_);
        if (rest.starts_with("<!--")) {
            // The opening mark is stepped over before the search, so that its own dashes cannot
            // serve as the end: "<!-->" is still an open comment.
            pos_ += 4;
            if (!skip_past("-->")) return fail();
        } else if (rest.starts_with("<![CDATA[")) {
            pos_ += 9;
            if (!skip_past("]]>")) return fail();
        } else if (rest.starts_with("<?")) {
            pos_ += 2;
            if (!skip_past("?>")) return fail();
        } else if (rest.starts_with("<!DOCTYPE")) {
            pos_ += 9;
            if (!skip_doctype()) return fail();
        } else if (rest.starts_with("<!")) {
            // Comments, CDATA and DOCTYPE were tried above; the order matters because this shorter
            // prefix matches them too.
            return fail();
        } else if (rest.starts_with("</")) {
            return read_end_tag();
        } else {
            return read_start_tag();
        }
    }
}

XmlEvent TagReader::read_end_tag() {
    std::size_t i = pos_ + 2;
    std::size_t start = i;
    while (i < s_.size() && !is_xml_space(s_[i]) && s_[i] != '>') ++i;
    std::string_view name = s_.substr(start, i - start);
    while (i < s_.size() && is_xml_space(s_[i])) ++i;
    if (name.empty() || i >= s_.size() || s_[i] != '>') return fail();
    // The comparison uses the prefix as well, since open_ holds names as written; only afterwards
    // is the local name taken for tag_.
    if (open_.empty() || open_.back() != name) return fail();
    open_.pop_back();
    tag_.name = std::string(local_name(name));
    // Without this, the End event would still show the attributes of an earlier tag.
    tag_.attributes.clear();
    pos_ = i + 1;
    return XmlEvent::End;
}

XmlEvent TagReader::read_start_tag() {
    std::size_t i = pos_ + 1;
    std::size_t start = i;
    while (i < s_.size() && !is_xml_space(s_[i]) && s_[i] != '/' && s_[i] != '>') ++i;
    std::string_view name = s_.substr(start, i - start);
    if (!plausible_name(name)) return fail();
    // The tag ends at the first '>' outside quotes.
    std::size_t body_start = i;
    char quote = 0;
    for (; i < s_.size(); ++i) {
        char c = s_[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    if (i >= s_.size()) return fail();
    std::string_view body = s_.substr(body_start, i - body_start);
    pos_ = i + 1;
    // The name stops at '/', so "<a/>" leaves the body "/" and counts as empty. The slash is
    // removed before the attributes are read.
    bool empty = !body.empty() && body.back() == '/';
    if (empty) body.remove_suffix(1);
    tag_.name = std::string(local_name(name));
    read_attributes(body);
    if (empty) return XmlEvent::Empty;
    // Only a Start is pushed: an empty element has no end tag to pop it, and the entry would make
    // the parent's end tag mismatch.
    open_.emplace_back(name);
    return XmlEvent::Start;
}

// Attributes in document order. A malformed one (no '=', no quoted value) is
// dropped and scanning resumes after the next white space outside quotes; a
// repeated name keeps the first; an undecodable value loses its attribute.
void TagReader::read_attributes(std::string_view body) {
    tag_.attributes.clear();
    // Names as written, prefix included, so "a:k" and "b:k" are not repeats and both end up as
    // "k". The views point into body, which outlives this call's use of them.
    std::vector<std::string_view> seen;
    const std::size_t n = body.size();
    std::size_t i = 0;
    // Moves the shared index i. It restarts at the malformed name, so quotes opened there are
    // tracked. In `bare k="1"` it stops at the space after "bare", and k is then read as an
    // attribute of its own. The start is no white space, so each call advances and the loop ends.
    auto resume_after_space = [&](std::size_t from) {
        char quote = 0;
        for (i = from; i < n; ++i) {
            char c = body[i];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (is_xml_space(c)) {
                return;
            }
        }
    };
    for (;;) {
        while (i < n && is_xml_space(body[i])) ++i;
        if (i >= n) return;
        std::size_t start = i;
        while (i < n && !is_xml_space(body[i]) && body[i] != '=' && body[i] != '"' &&
               body[i] != '\'' && body[i] != '/')
            ++i;
        std::string_view name = body.substr(start, i - start);
        while (i < n && is_xml_space(body[i])) ++i;
        if (!plausible_name(name) || i >= n || body[i] != '=') {
            resume_after_space(start);
            continue;
        }
        ++i;
        while (i < n && is_xml_space(body[i])) ++i;
        if (i >= n || (body[i] != '"' && body[i] != '\'')) {
            resume_after_space(start);
            continue;
        }
        char quote = body[i];
        std::size_t value_start = ++i;
        auto value_end = body.find(quote, value_start);
        if (value_end == std::string_view::npos) return;
        i = value_end + 1;
        bool repeated = std::find(seen.begin(), seen.end(), name) != seen.end();
        // Recorded before decoding, so a name whose first value cannot be decoded stays taken:
        // k="&bad;" k="2" gives no k at all.
        seen.push_back(name);
        if (repeated) continue;
        auto value = decode_attr_value(body.substr(value_start, value_end - value_start));
        if (!value) continue;
        tag_.attributes.emplace_back(std::string(local_name(name)), std::move(*value));
    }
}

std::vector<std::string> attr_values(std::string_view text, std::string_view element,
                                     std::string_view attribute) {
    std::vector<std::string> values;
    TagReader reader(text);
    for (;;) {
        switch (reader.next()) {
            case XmlEvent::Start:
            case XmlEvent::Empty:
                if (reader.tag().name == element) {
                    const std::string* v = first_attr(reader.tag().attributes, attribute);
                    // Copied, because the tag is overwritten by the next event.
                    if (v != nullptr && !v->empty()) values.push_back(*v);
                }
                break;
            case XmlEvent::End:
                break;
            case XmlEvent::Eof:
                return values;
            case XmlEvent::Error:
                // Drops the values collected so far, so a caller does not get a partial list from
                // a broken text.
                return {};
        }
    }
}

}  // namespace quorvane_core::idea
