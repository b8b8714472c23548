// The records' JSON forms written straight to text, driven by the same field
// tables as the value writers (model/json.cpp): members in table order, and
// strings escaped as nlohmann's compact dump with replacement of invalid
// UTF-8 escapes them, so both writers agree byte for byte.
#include <charconv>
#include <map>
#include <type_traits>

#include "model/fields.hpp"
#include "model/json.hpp"

namespace quorvane_core::model {

namespace {

// Length of the well-formed UTF-8 sequence at s[i] (lead byte >= 0x80), or 0:
// overlong forms, surrogates and code points above U+10FFFF are ill-formed.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}

void append_number(std::string& out, auto v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_value(std::string& out, const std::string& v) { append_json_string(out, v); }
void append_value(std::string& out, bool v) { out += v ? "true" : "false"; }
template <class I>
    requires std::is_integral_v<I>
void append_value(std::string& out, I v) {
    append_number(out, v);
}
template <class I>
void append_value(std::string& out, const std::optional<I>& v) {
    if (v) append_number(out, *v);
    else out += "null";
}
void append_value(std::string& out, RunStatus v) { append_json_string(out, to_text(v)); }
void append_value(std::string& out, BuildType v) { append_json_string(out, to_text(v)); }
void append_value(std::string& out, GroupMemberOutcome v) { append_json_string(out, to_text(v)); }
void append_value(std::string& out, const std::vector<std::string>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        append_json_string(out, list[i]);
    }
    out += ']';
}
// std::map orders by unsigned bytes, which is the order the form asks for.
void append_value(std::string& out, const std::map<std::string, std::string>& map) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, key);
        out += ':';
        append_json_string(out, value);
    }
    out += '}';
}
template <class T>
void append_value(std::string& out, const std::vector<T>& list) {
    append_json(out, list);
}
template <class T>
    requires requires { Fields<T>::list; }
void append_value(std::string& out, const T& record) {
    append_json(out, record);
}

template <class R>
void append_record(std::string& out, const R& r) {
    out += '{';
    for_each_field<R>([&](std::size_t i, const auto& f) {
        if (i) out += ',';
        // The keys are plain ASCII names.
        out += '"';
        out += f.key;
        out += "\":";
        append_value(out, r.*(f.member));
    });
    out += '}';
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    const std::size_t start = out.size();
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        // Runs of bytes that go out unchanged are copied at once.
        std::size_t j = i;
        while (j < s.size()) {
            auto c = static_cast<unsigned char>(s[j]);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
            ++j;
        }
        out.append(s.data() + i, j - i);
        i = j;
        if (i == s.size()) break;
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            std::size_t n = utf8_sequence(s, i);
            if (n == 0) {
                // Ill-formed: what replaces which bytes is the library's own
                // rule; such text is rare, so it writes the whole string.
                out.resize(start);
                out += text::dump(Json(std::string(s)));
                return;
            }
            out.append(s.data() + i, n);
            i += n;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
        }
        ++i;
    }
    out += '"';
}

void append_json(std::string& out, const EnvVar& v) { append_record(out, v); }
void append_json(std::string& out, const RunConfig& v) { append_record(out, v); }
void append_json(std::string& out, const RunSnapshot& v) { append_record(out, v); }
void append_json(std::string& out, const ScriptRun& v) { append_record(out, v); }
void append_json(std::string& out, const ProjectView& v) { append_record(out, v); }
void append_json(std::string& out, const GroupMemberView& v) { append_record(out, v); }
void append_json(std::string& out, const GroupView& v) { append_record(out, v); }
void append_json(std::string& out, const GroupMemberResult& v) { append_record(out, v); }
void append_json(std::string& out, const GroupActionResult& v) { append_record(out, v); }
void append_json(std::string& out, const LogLine& v) { append_record(out, v); }
void append_json(std::string& out, const LogBatch& v) { append_record(out, v); }
void append_json(std::string& out, const MavenHomeInfo& v) { append_record(out, v); }
void append_json(std::string& out, const PackageVersion& v) { append_record(out, v); }

}  // namespace quorvane_core::model
