/*
 * Decodes JSON straight into the model records in one forward pass, without building a tree of
 * values first. It accepts only a plain, strict form; anything else gives nullopt, which means
 * "use the general path" and not "the text is invalid". The read overloads are chosen by member
 * type and call one another for nested values, all moving the same Cursor, while Fields<R>
 * supplies the keys and members of a record. A failed read leaves cursor and target half-way, so
 * the two entry points drop both at the first false.
 */
#include "client/direct.hpp"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "model/fields.hpp"

namespace quorvane_core::client {

namespace {

using namespace quorvane_core::model;

// A cursor over the text. Every reader returns false the moment the text
// leaves the plain form; nothing is reported, the general path takes over.
class Cursor {
public:
    // Holds pointers into the text and copies nothing, so the text must outlive the cursor and the
    // key views taken from it.
    explicit Cursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    void space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    bool at_end() {
        space();
        return p_ == end_;
    }
    // Skips white space, then takes `c` if it comes next.
    bool take(char c) {
        space();
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }
    bool word(std::string_view w) {
        space();
        // The length is tested first, so the view cannot reach past the end. On a mismatch only
        // white space has been consumed, so a caller may try another word. What follows is not
        // checked: in "truex" the x remains and fails the next take or at_end.
        if (static_cast<std::size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) return false;
        p_ += w.size();
        return true;
    }

    // A key without escapes, as a view into the text.
    bool key(std::string_view& out) {
        if (!take('"')) return false;
        const char* start = p_;
        while (p_ < end_ && *p_ != '"') {
            auto c = static_cast<unsigned char>(*p_);
            // A view cannot hold decoded text, so a key with a backslash is refused even when its
            // escape is valid.
            if (c < 0x20 || c == '\\') return false;
            ++p_;
        }
        if (p_ == end_) return false;
        out = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return take(':');
    }

    // Copies whole runs of ordinary bytes and stops only at a quote, a backslash or a control
    // byte. For ab\nc it appends "ab", then the decoded line feed, then "c". Bytes from 0x80 up
    // are copied unchanged.
    bool string(std::string& out) {
        if (!take('"')) return false;
        out.clear();
        for (;;) {
            const char* run = p_;
            while (p_ < end_) {
                auto c = static_cast<unsigned char>(*p_);
                if (c < 0x20 || c == '"' || c == '\\') break;
                ++p_;
            }
            out.append(run, static_cast<std::size_t>(p_ - run));
            if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
            // Only a quote or a backslash can stand here. The increment passes it, so escape()
            // starts at the character after the backslash.
            if (*p_++ == '"') return true;
            if (!escape(out)) return false;
        }
    }

    // An integer token that the general path reads as an integer of I's
    // range: no fraction, no exponent, no "-0" (read as a float there).
    template <class I>
    bool integer(I& out) {
        space();
        bool negative = p_ < end_ && *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
        // Refuses "-0" and leading zeros such as "07", but lets a single "0" through.
        if (*p_ == '0' && (negative || (p_ + 1 < end_ && p_[1] >= '0' && p_[1] <= '9'))) return false;
        uint64_t n = 0;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
            auto d = static_cast<uint64_t>(*p_ - '0');
            // Tests before multiplying, so that n * 10 + d cannot wrap. With n =
            // 1844674407370955161, the digit 5 gives exactly the 64-bit maximum and passes, while
            // 6 is refused.
            if (n > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
            n = n * 10 + d;
            ++p_;
        }
        if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
        if (negative) {
            if constexpr (!std::is_signed_v<I>) {
                return false;
            } else {
                // The magnitude of the minimum, computed without negating the minimum itself,
                // which would overflow. For a 32-bit type this is 2147483647 + 1 = 2147483648.
                if (n > static_cast<uint64_t>(-(std::numeric_limits<I>::min() + 1)) + 1) return false;
                // n is at least 1 here because "-0" was refused, so n - 1 cannot wrap. For 5 this
                // gives -4 - 1 = -5, and for 2^63 it reaches the 64-bit minimum without leaving
                // the signed range.
                out = static_cast<I>(-static_cast<int64_t>(n - 1) - 1);
                return true;
            }
        }
        if (n > static_cast<uint64_t>(std::numeric_limits<I>::max())) return false;
        out = static_cast<I>(n);
        return true;
    }

    // Current container nesting. Readers lower it only on success; a failure abandons the whole
    // text, so the count need not be restored.
    std::size_t depth = 0;

private:
    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    bool unit(uint32_t& u) {
        if (end_ - p_ < 4) return false;
        u = 0;
        for (int i = 0; i < 4; ++i) {
            int h = hex(p_[i]);
            if (h < 0) return false;
            u = u * 16 + static_cast<uint32_t>(h);
        }
        p_ += 4;
        return true;
    }
    bool escape(std::string& out) {
        if (p_ == end_) return false;
        switch (*p_++) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        uint32_t cp = 0;
        if (!unit(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!unit(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        // Written as UTF-8, one to four bytes by size. U+65E5 takes the three-byte branch and
        // becomes E6 97 A5.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        return true;
    }

    const char* p_;
    const char* end_;
};

bool read(Cursor& c, std::string& out) { return c.string(out); }

bool read(Cursor& c, bool& out) {
    if (c.word("true")) out = true;
    else if (c.word("false")) out = false;
    else return false;
    return true;
}

template <class I>
    requires std::is_integral_v<I>
bool read(Cursor& c, I& out) {
    return c.integer(out);
}

template <class I>
bool read(Cursor& c, std::optional<I>& out) {
    if (c.word("null")) {
        out.reset();
        return true;
    }
    I n{};
    if (!c.integer(n)) return false;
    out = n;
    return true;
}

template <class E, std::size_t N>
bool read_enum(Cursor& c, E& out, const E (&values)[N]) {
    std::string name;
    if (!c.string(name)) return false;  // the one-member object form is left to the general path
    for (E e : values)
        if (to_text(e) == name) {
            out = e;
            return true;
        }
    return false;
}

// The names read_enum can recognise. A value left out of these arrays is not misread: its text is
// refused here and goes to the general path.
constexpr RunStatus run_statuses[] = {RunStatus::Idle,    RunStatus::Starting,    RunStatus::Running,
                                      RunStatus::Stopping, RunStatus::Stopped, RunStatus::StartFailed,
                                      RunStatus::Unknown};
constexpr BuildType build_types[] = {BuildType::Maven, BuildType::Gradle, BuildType::Jar, BuildType::Node};
constexpr GroupMemberOutcome outcomes[] = {GroupMemberOutcome::Started, GroupMemberOutcome::Stopped,
                                           GroupMemberOutcome::Restarted, GroupMemberOutcome::Skipped,
                                           GroupMemberOutcome::Failed};

bool read(Cursor& c, RunStatus& out) { return read_enum(c, out, run_statuses); }
bool read(Cursor& c, BuildType& out) { return read_enum(c, out, build_types); }
bool read(Cursor& c, GroupMemberOutcome& out) { return read_enum(c, out, outcomes); }

// Containers nest only a few levels in these records; far deeper input is
// the general path's to refuse.
constexpr std::size_t max_depth = 16;

bool read(Cursor& c, std::map<std::string, std::string>& out) {
    // The depth is raised only once the bracket is taken, and the 17th nested level is refused.
    if (!c.take('{') || ++c.depth > max_depth) return false;
    out.clear();
    if (!c.take('}')) {
        // After a comma another entry must follow, so a trailing comma is refused.
        do {
            std::string key, value;
            if (!c.string(key) || !c.take(':') || !c.string(value)) return false;
            // A repeated key: the general path keeps the last one.
            if (!out.emplace(std::move(key), std::move(value)).second) return false;
        } while (c.take(','));
        if (!c.take('}')) return false;
    }
    --c.depth;
    return true;
}

// Records hold vectors and vectors hold records, so this reader is declared ahead of the vector
// reader and defined after it.
template <class R>
    requires requires { Fields<R>::list; }
bool read(Cursor& c, R& out);

template <class T>
bool read(Cursor& c, std::vector<T>& out) {
    if (!c.take('[') || ++c.depth > max_depth) return false;
    out.clear();
    if (!c.take(']')) {
        do {
            if (!read(c, out.emplace_back())) return false;
        } while (c.take(','));
        if (!c.take(']')) return false;
    }
    --c.depth;
    return true;
}

// The object form with known keys only, each once, the required ones present.
template <class R>
    requires requires { Fields<R>::list; }
bool read(Cursor& c, R& out) {
    constexpr std::size_t N = field_count<R>;
    if (!c.take('{') || ++c.depth > max_depth) return false;
    // Starts from the defaults, so a member whose key is absent does not keep what out held
    // before.
    out = R{};
    bool seen[N] = {};
    if (!c.take('}')) {
        do {
            std::string_view key;
            if (!c.key(key)) return false;
            bool ok = false;
            // Looks up the key among the fields not yet seen. In {"pid":1,"pid":2} the second
            // "pid" finds its field already marked, nothing matches and ok stays false. Once a
            // field has been read, the remaining ones are skipped.
            for_each_field<R>([&](std::size_t i, const auto& f) {
                if (ok || seen[i] || key != f.key) return;
                seen[i] = true;
                ok = read(c, out.*(f.member));
            });
            if (!ok) return false;  // unknown, repeated or unreadable
        } while (c.take(','));
        if (!c.take('}')) return false;
    }
    bool complete = true;
    for_each_field<R>([&](std::size_t i, const auto& f) {
        // Only required fields must have appeared; the others may be absent and keep their
        // defaults.
        if (f.absent == Absent::Required && !seen[i]) complete = false;
    });
    --c.depth;
    return complete;
}

}  // namespace

template <class T>
std::optional<T> read_direct(std::string_view text) {
    // The general path skips a byte-order mark; so does nobody here.
    Cursor c(text);
    T out{};
    // Only white space may follow the value; any other trailing text refuses the whole result.
    if (!read(c, out) || !c.at_end()) return std::nullopt;
    return out;
}

// Reads the envelope {"ok":true,"data":…} with its keys in either order. Only a plain success
// passes: ok false, an "error" key, or data that is missing or null gives nullopt, so messages are
// left to the general path.
template <class T>
std::optional<T> read_answer_direct(std::string_view text) {
    Cursor c(text);
    std::optional<T> data;
    bool ok = false, ok_seen = false;
    if (!c.take('{')) return std::nullopt;
    // The loop asks for a key at once, so an empty object is refused.
    do {
        std::string_view key;
        if (!c.key(key)) return std::nullopt;
        // A second "ok" or "data" fails its condition, falls through to the last branch and is
        // refused.
        if (key == "ok" && !ok_seen) {
            ok_seen = true;
            if (!read(c, ok)) return std::nullopt;
        } else if (key == "data" && !data) {
            if (!read(c, data.emplace())) return std::nullopt;
        } else {
            return std::nullopt;
        }
    } while (c.take(','));
    if (!c.take('}') || !c.at_end() || !ok || !data) return std::nullopt;
    return data;
}

// The template bodies are defined here, so other sources can use only the types instantiated
// below. Decoding a further type needs its own QV_DIRECT entry, or the program will not link.
#define QV_DIRECT(T)                                                 \
    template std::optional<T> read_direct<T>(std::string_view);      \
    template std::optional<T> read_answer_direct<T>(std::string_view);
QV_DIRECT(RunSnapshot)
QV_DIRECT(ScriptRun)
QV_DIRECT(ProjectView)
QV_DIRECT(GroupView)
QV_DIRECT(GroupActionResult)
QV_DIRECT(LogBatch)
QV_DIRECT(std::vector<ProjectView>)
QV_DIRECT(std::vector<GroupView>)
#undef QV_DIRECT

}  // namespace quorvane_core::client
