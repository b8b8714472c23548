// Writers of the records' JSON text straight from the field tables, with no
// JSON value built in between: the page's answers, the control server's and
// the command line's printed lists are written this way. The text is byte for byte what text::dump / dump_pretty
// make of to_json (same escapes, same layout), which the tests hold it to.
#include <charconv>
#include <map>
#include <type_traits>

#include "model/fields.hpp"
#include "model/json.hpp"

namespace quorvane_core::model {

namespace {

// Appends one value to the caller's string. value() picks an overload by type and calls itself for
// nested records, lists and maps; open, next or key, and close keep commas and line breaks right.
// depth_ counts the open brackets, and first_ says whether the innermost one is still empty, so
// each open needs its close.
class Writer {
public:
    Writer(std::string& out, int indent) : out_(out), indent_(indent) {}

    // Copies unescaped stretches in one go and breaks only at a byte that needs an escape. For a"b
    // it copies a, writes \" and leaves b for the final append.
    void text(std::string_view s) {
        // Taken before the opening quote, because the fallback below writes a complete string with
        // its own quotes.
        const std::size_t mark = out_.size();
        out_ += '"';
        std::size_t run = 0;  // start of the bytes not yet copied
        bool ascii = true;
        for (std::size_t i = 0; i < s.size(); ++i) {
            // With a signed char, bytes from 0x80 up would be negative and be taken for control
            // characters.
            auto c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c != '"' && c != '\\') {
                ascii = ascii && c < 0x80;
                continue;
            }
            out_.append(s.data() + run, i - run);
            run = i + 1;
            switch (c) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '\b': out_ += "\\b"; break;
                case '\f': out_ += "\\f"; break;
                case '\n': out_ += "\\n"; break;
                case '\r': out_ += "\\r"; break;
                case '\t': out_ += "\\t"; break;
                default: {
                    static constexpr char hex[] = "0123456789abcdef";
                    out_ += "\\u00";
                    out_ += hex[c >> 4];
                    out_ += hex[c & 15];
                }
            }
        }
        // UTF-8 is checked once at the end, and only if a byte of 0x80 or more was seen, so plain
        // ASCII skips that pass.
        if (!ascii && !text::is_valid_utf8(s)) {
            // The library's replacement of invalid bytes, kept exactly.
            out_.resize(mark);
            out_ += text::dump(Json(std::string(s)));
            return;
        }
        out_.append(s.data() + run, s.size() - run);
        out_ += '"';
    }

    template <class I>
    void integer(I v) {
        // Enough for a 64-bit integer, which takes at most 20 characters with its sign; to_chars
        // adds no NUL.
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        out_.append(buf, end);
    }

    // Opens an object or array; `empty` writes the closed pair at once.
    void open(char bracket) {
        out_ += bracket;
        ++depth_;
        first_ = true;
    }
    // The depth drops first so that the bracket lines up with the line that opened it. If nothing
    // was written since open, there is no line break and the result is [] or {}.
    void close(char bracket) {
        --depth_;
        if (!first_) newline();
        out_ += bracket;
        // The closed value is itself a member of the outer one. Without this, an empty child would
        // leave the flag set and [[],[]] would lose its comma.
        first_ = false;
    }
    // Before each member or element.
    void next() {
        if (!first_) out_ += ',';
        first_ = false;
        newline();
    }
    // Calls next() itself, so a caller writes the value straight after it and must not call next()
    // for an object's member.
    void key(std::string_view k) {
        next();
        text(k);
        out_ += indent_ >= 0 ? ": " : ":";
    }

    void value(const std::string& v) { text(v); }
    // Being an exact match, this is preferred to the integral template below, which would accept a
    // bool too.
    void value(bool v) { out_ += v ? "true" : "false"; }
    template <class I>
        requires std::is_integral_v<I>
    void value(I v) {
        integer(v);
    }
    template <class I>
    void value(const std::optional<I>& v) {
        // Goes back through value(), so an optional may hold a record as well as a number.
        if (v) value(*v);
        else out_ += "null";
    }
    void value(RunStatus v) { text(to_text(v)); }
    void value(BuildType v) { text(to_text(v)); }
    void value(GroupMemberOutcome v) { text(to_text(v)); }
    // std::map iterates in byte order of the keys, and that order is part of the output.
    void value(const std::map<std::string, std::string>& map) {
        open('{');
        for (const auto& [k, v] : map) {
            key(k);
            text(v);
        }
        close('}');
    }
    template <class T>
    void value(const std::vector<T>& list) {
        open('[');
        for (const auto& v : list) {
            next();
            value(v);
        }
        close(']');
    }
    template <class R>
        requires requires { Fields<R>::list; }
    void value(const R& r) {
        open('{');
        // The field table decides both the names and the order of the members. The index is
        // ignored because next() already tracks the commas.
        for_each_field<R>([&](std::size_t, const auto& f) {
            key(f.key);
            value(r.*(f.member));
        });
        close('}');
    }

    // Sets the level for later line breaks and writes nothing, so the value begins right where the
    // caller's text ends.
    void start_at(int depth) { depth_ = depth; }

private:
    void newline() {
        if (indent_ < 0) return;
        out_ += '\n';
        // Indent 2 at depth 2 gives 4 spaces. The depth must not be negative, or the cast would
        // ask for a huge count.
        out_.append(static_cast<std::size_t>(indent_ * depth_), ' ');
    }

    std::string& out_;
    int indent_;
    int depth_ = 0;
    bool first_ = true;
};

// Uses a fresh Writer per call, so no comma or depth state carries over from one appended value to
// the next.
template <class T>
void write(std::string& out, const T& v, int indent, int depth) {
    Writer w(out, indent);
    w.start_at(depth);
    w.value(v);
}

}  // namespace

// Strings have the same form in both layouts, so the indent passed here has no effect.
void append_json_string(std::string& out, std::string_view s) { Writer(out, -1).text(s); }

// These overloads give the template above a plain function per record type; callers need neither
// Writer nor the field tables.
void append_json(std::string& out, const EnvVar& v, int indent, int depth) { write(out, v, indent, depth); }
void append_json(std::string& out, const RunConfig& v, int indent, int depth) { write(out, v, indent, depth); }
void append_json(std::string& out, const RunSnapshot& v, int indent, int depth) { write(out, v, indent, depth); }
void append_json(std::string& out, const ScriptRun& v, int indent, int depth) { write(out, v, indent, depth); }
void append_json(std::string& out, const ProjectView& v, int indent, int depth) { write(out, v, indent, depth); }
void append_json(std::string& out, const GroupMemberView& v, int indent, int depth) { write(out, v, indent, depth); }
void append_json(std::string& out, const GroupView& v, int indent, int depth) { write(out, v, indent, depth); }
void append_json(std::string& out, const GroupMemberResult& v, int indent, int depth) {
    write(out, v, indent, depth);
}
void append_json(std::string& out, const GroupActionResult& v, int indent, int depth) {
    write(out, v, indent, depth);
}
void append_json(std::string& out, const LogLine& v, int indent, int depth) { write(out, v, indent, depth); }
void append_json(std::string& out, const LogBatch& v, int indent, int depth) { write(out, v, indent, depth); }
void append_json(std::string& out, const MavenHomeInfo& v, int indent, int depth) { write(out, v, indent, depth); }
void append_json(std::string& out, const PackageVersion& v, int indent, int depth) { write(out, v, indent, depth); }
// Lists get overloads of their own, so a whole answer can be written in one call.
void append_json(std::string& out, const std::vector<ProjectView>& v, int indent, int depth) {
    write(out, v, indent, depth);
}
void append_json(std::string& out, const std::vector<GroupView>& v, int indent, int depth) {
    write(out, v, indent, depth);
}
void append_json(std::string& out, const std::vector<RunConfig>& v, int indent, int depth) {
    write(out, v, indent, depth);
}
void append_json(std::string& out, const std::vector<std::string>& v, int indent, int depth) {
    write(out, v, indent, depth);
}

// Writes null when there is no script run.
void append_json(std::string& out, const std::optional<ScriptRun>& v, int indent, int depth) {
    write(out, v, indent, depth);
}

}  // namespace quorvane_core::model
