// Readers of the two forms the desktop accepts: a RunConfig (object or array)
// and EnvVar lists. Their error texts are fixed by the command-line tool and
// the web page, so they are produced here by hand rather than taken from the
// JSON library.
#include <charconv>
#include <cstddef>
#include <iterator>
#include <cstdio>
#include <optional>
#include <set>
#include <string>

#include "model/fields.hpp"
#include "model/json.hpp"

namespace quorvane_core::model {

namespace {

// Rust-style debug quoting of a string value, as the "found" part shows it.
std::string debug_quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string float_text(double d) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, ec == std::errc() ? end : buf);
    // A whole float still shows as a float ("1.0"), as the reader's texts do.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

}  // namespace

std::string json_found(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
        case Json::value_t::string: return "string " + debug_quoted(v.get_ref<const std::string&>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "unit";
    }
}

std::string json_invalid_type(const Json& v, std::string_view expected) {
    return "invalid type: " + json_found(v) + ", expected " + std::string(expected);
}

namespace {

using ReadError = std::optional<std::string>;  // the reader's text, when reading failed

std::string invalid_type(const Json& v, std::string_view expected) {
    return json_invalid_type(v, expected);
}

ReadError read_text(const Json& v, std::string& out) {
    if (!v.is_string()) return invalid_type(v, "a string");
    out = v.get<std::string>();
    return {};
}

ReadError read_flag(const Json& v, bool& out) {
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    out = v.get<bool>();
    return {};
}

ReadError read_env_var(const Json& v, EnvVar& out);

ReadError read_env_list(const Json& v, std::vector<EnvVar>& out) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    std::vector<EnvVar> list;
    for (const auto& e : v) {
        EnvVar var;
        if (auto err = read_env_var(e, var)) return err;
        list.push_back(std::move(var));
    }
    out = std::move(list);
    return {};
}

ReadError read_kind(const Json& v, std::string& out) { return read_text(v, out); }
ReadError read_kind(const Json& v, bool& out) { return read_flag(v, out); }
ReadError read_kind(const Json& v, std::vector<EnvVar>& out) { return read_env_list(v, out); }

// Object form: members in input order (the first bad value of a known key
// wins, unknown keys are skipped), then the leading required keys in field
// order. Array form: elements in field order, then the length rules.
template <class T>
ReadError read_record(const Json& v, T& out) {
    constexpr std::size_t N = field_count<T>;
    std::size_t required = 0;
    bool leading = true;
    for_each_field<T>([&](std::size_t, const auto& f) {
        leading = leading && f.absent == Absent::Required;
        if (leading) ++required;
    });
    T r;  // absent fields keep the record's defaults (readyMode "auto")
    if (v.is_object()) {
        bool seen[N] = {};
        for (const auto& [key, value] : v.items()) {
            ReadError err;
            bool matched = false;
            for_each_field<T>([&](std::size_t i, const auto& f) {
                if (matched || key != f.key) return;
                matched = true;
                err = read_kind(value, r.*(f.member));
                if (!err) seen[i] = true;
            });
            if (err) return err;
        }
        ReadError missing;
        for_each_field<T>([&](std::size_t i, const auto& f) {
            if (!missing && i < required && !seen[i]) missing = "missing field `" + std::string(f.key) + "`";
        });
        if (missing) return missing;
    } else if (v.is_array()) {
        std::size_t n = v.size();
        ReadError err;
        for_each_field<T>([&](std::size_t i, const auto& f) {
            if (!err && i < n) err = read_kind(v[i], r.*(f.member));
        });
        if (err) return err;
        if (n < required)
            return "invalid length " + std::to_string(n) + ", expected " + std::string(Fields<T>::name) +
                   " with " + std::to_string(N) + " elements";
        if (n > N) return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
    } else {
        return invalid_type(v, Fields<T>::name);
    }
    out = std::move(r);
    return {};
}

ReadError read_env_var(const Json& v, EnvVar& out) { return read_record(v, out); }

}  // namespace

Result<RunConfig> run_config_from_json(const Json& v) {
    RunConfig r;
    if (auto err = read_record(v, r)) return fail(Error::json(*err));
    return r;
}

Result<EnvVar> env_var_from_json(const Json& v) {
    EnvVar r;
    if (auto err = read_env_var(v, r)) return fail(Error::json(*err));
    return r;
}

namespace {

// Walks the text while counting the bytes the parser has consumed, so that
// errors can name a line and column.
struct CountingIter {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p = nullptr;
    std::size_t* consumed = nullptr;

    reference operator*() const { return *p; }
    CountingIter& operator++() {
        ++p;
        ++*consumed;
        return *this;
    }
    CountingIter operator++(int) {
        CountingIter old = *this;
        ++*this;
        return old;
    }
    bool operator==(const CountingIter& o) const { return p == o.p; }
    bool operator!=(const CountingIter& o) const { return p != o.p; }
};

// Builds the value while noting where each list element ends and catching a
// known EnvVar key given twice in one element (the built value would keep
// only one of them).
struct ListSax {
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit ListSax(Json& root, const std::size_t* consumed) : dom(root, false), consumed(consumed) {}

    nlohmann::detail::json_sax_dom_parser<Json> dom;
    const std::size_t* consumed;
    std::size_t depth = 0;
    std::vector<std::set<std::string>> keys;  // keys seen per open container
    std::vector<std::size_t> element_end;     // consumed bytes at the end of each element

    struct Duplicate {
        std::size_t element;
        std::string key;
        std::size_t at;
    };
    std::optional<Duplicate> duplicate;
    std::optional<std::pair<std::string, std::size_t>> syntax;  // text, consumed bytes

    void value_done() {
        if (depth == 1) element_end.push_back(*consumed);
    }
    bool scalar(bool ok) {
        value_done();
        return ok;
    }

    bool null() { return scalar(dom.null()); }
    bool boolean(bool b) { return scalar(dom.boolean(b)); }
    bool number_integer(number_integer_t n) { return scalar(dom.number_integer(n)); }
    bool number_unsigned(number_unsigned_t n) { return scalar(dom.number_unsigned(n)); }
    bool number_float(number_float_t n, const string_t& s) { return scalar(dom.number_float(n, s)); }
    bool string(string_t& s) { return scalar(dom.string(s)); }
    bool binary(binary_t& b) { return scalar(dom.binary(b)); }

    bool start_object(std::size_t n) {
        ++depth;
        keys.emplace_back();
        return dom.start_object(n);
    }
    bool key(string_t& k) {
        if (depth == 2 && !duplicate) {
            bool known = false;
            for_each_field<EnvVar>([&](std::size_t, const auto& f) { known = known || k == f.key; });
            if (known && !keys.back().insert(k).second)
                duplicate = Duplicate{element_end.size(), k, *consumed};
        }
        return dom.key(k);
    }
    bool end_object() {
        --depth;
        keys.pop_back();
        bool ok = dom.end_object();
        value_done();
        return ok;
    }
    bool start_array(std::size_t n) {
        ++depth;
        keys.emplace_back();
        return dom.start_array(n);
    }
    bool end_array() {
        --depth;
        keys.pop_back();
        bool ok = dom.end_array();
        value_done();
        return ok;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        std::string what = ex.what();
        std::string text = what.find("unexpected end of input") != std::string::npos ? "EOF while parsing a value"
                           : what.find("expected end of input") != std::string::npos ? "trailing characters"
                                                                                      : "expected value";
        syntax.emplace(std::move(text), position);
        return false;
    }
};

std::string at_position(std::string_view text, std::size_t consumed) {
    if (consumed > text.size()) consumed = text.size();
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < consumed; ++i)
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    return " at line " + std::to_string(line) + " column " + std::to_string(consumed - line_start);
}

Error text_error(std::string msg, std::string_view text, std::size_t consumed) {
    return Error::json(msg + at_position(text, consumed));
}

}  // namespace

Result<std::vector<EnvVar>> env_vars_from_text(std::string_view text) {
    Json root;
    std::size_t consumed = 0;
    ListSax sax(root, &consumed);
    CountingIter first{text.data(), &consumed};
    CountingIter last{text.data() + text.size(), &consumed};
    try {
        Json::sax_parse(first, last, &sax);
    } catch (const std::exception&) {
        // The handler is told of syntax errors itself; anything else is a
        // value the library refused (for example an over-deep nesting).
        if (!sax.syntax) sax.syntax.emplace("expected value", consumed);
    }
    // Whatever the stream met first is reported first.
    if (sax.syntax && (!sax.duplicate || sax.syntax->second < sax.duplicate->at))
        return fail(text_error(sax.syntax->first, text, sax.syntax->second));

    if (!root.is_array()) {
        std::size_t start = text.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos) start = text.size();
        return fail(text_error(invalid_type(root, "a sequence"), text, start + 1));
    }
    std::vector<EnvVar> list;
    for (std::size_t k = 0; k < root.size(); ++k) {
        std::size_t end = k < sax.element_end.size() ? sax.element_end[k] : text.size();
        if (sax.duplicate && sax.duplicate->element == k)
            return fail(text_error("duplicate field `" + sax.duplicate->key + "`", text, sax.duplicate->at));
        EnvVar var;
        if (auto err = read_env_var(root[k], var)) return fail(text_error(*err, text, end));
        list.push_back(std::move(var));
    }
    return list;
}

}  // namespace quorvane_core::model
