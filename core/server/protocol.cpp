/*
 * Turns a request's method, target and body text into one engine call and a JSON reply. The route
 * function cuts the path into segments, walks a constant table for a row with the same method and
 * shape, checks the id and runs that row's function with a Call. The row reads the query or body
 * where its operation takes one, and answer wraps the result, passing errors to failure. A
 * malformed body is no error here: its fields just read as absent or empty. Nothing is kept
 * between requests. Admission is separate: route checks no token, so authorized has to be asked
 * first.
 */
#include "server/protocol.hpp"

#include <array>
#include <exception>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "model/json.hpp"
#include "text/text.hpp"

namespace quorvane_core::server {

namespace {

using text::Json;

// Request bodies are parsed with the unordered variant: the readers only look
// members up, and ordered_json's linear member search would make a large
// object quadratic to parse.
using BodyJson = nlohmann::json;

// A syntax error comes back as a discarded value instead of an exception; the catch turns whatever
// else is thrown, such as a failed allocation, into the same value. Discarded is not an object, so
// the readers treat it like an array or a number.
BodyJson parse_body(std::string_view body) {
    try {
        return BodyJson::parse(body, nullptr, /*allow_exceptions=*/false);
    } catch (...) {
        return BodyJson(BodyJson::value_t::discarded);
    }
}

// The pointer looks into obj and dies with it. A key holding JSON null gives a non-null pointer to
// a null value, so "missing" and "null" remain distinct for the caller.
const BodyJson* member(const BodyJson& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// A missing or non-string value is none, but a blank string is a present empty one. springProfile
// relies on that difference.
std::optional<std::string> trimmed_string(const BodyJson* v) {
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(text::trim(v->get_ref<const std::string&>()));
}

std::optional<std::string> config_id_of(const BodyJson& obj) {
    auto id = trimmed_string(member(obj, "configId"));
    if (id && id->empty()) return std::nullopt;  // blank means the project's default
    return id;
}

// Returns -1 for a non-digit, so callers test the sign; 'b' gives 11. Bytes above 0x7F fall
// through all ranges whether char is signed or not.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length and content compared without an early exit.
bool constant_time_equal(std::string_view a, std::string_view b) {
    // Starting at 1 for unequal lengths is what rejects a longer a: "Bearer ab" against "Bearer a"
    // agrees on each byte the loop visits. The volatile keeps the compiler from leaving the loop
    // early.
    volatile unsigned char diff = a.size() == b.size() ? 0 : 1;
    // Runs over b, so the expected value goes second and the number of rounds does not depend on
    // what the caller sent.
    for (std::size_t i = 0; i < b.size(); ++i) {
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        diff = diff | (x ^ static_cast<unsigned char>(b[i]));
    }
    return diff == 0;
}

// The answer's data written as text straight from the records: the list of
// 50 projects is the most frequent answer, and building it as a value first
// cost more than the rest of the request. {"ok":true,"data":…}
template <class T>
Reply answer(const Result<T>& r) {
    // Errors take their status from their kind; success is 200 for all routes.
    if (!r) return failure(r.error());
    std::string body = "{\"ok\":true,\"data\":";
    model::append_json(body, *r);
    body += '}';
    return {200, std::move(body)};
}

// Empty pieces are dropped, so "//v1//projects/" gives "v1" and "projects". Pieces are not
// percent-decoded, and they are views that must not outlive path.
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) out.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// Lives for one run call: the query and body are views of route's arguments, while the id is a
// copy.
struct Call {
    model::Operations& ops;
    std::string id;  // empty for routes without one
    std::string_view query;
    std::string_view body;
};

// "after" and "tail" that are missing or no number read as 0 and 200.
model::LogQuery log_query(std::string_view query) {
    auto q = parse_query(query);
    model::LogQuery out;
    out.after = 0;
    if (auto it = q.find("after"); it != q.end()) out.after = parse_u64(it->second).value_or(0);
    // An unreadable number becomes 200 here; a missing key leaves the default that LogQuery itself
    // sets.
    if (auto it = q.find("tail"); it != q.end()) out.limit = parse_u64(it->second).value_or(200);
    // "grep=" sets a present empty string, which differs from no grep at all.
    if (auto it = q.find("grep"); it != q.end()) out.grep = it->second;
    if (auto it = q.find("level"); it != q.end()) out.level = it->second;
    return out;
}

// Lambdas without captures convert to the plain function pointer, so rows hold no state. The
// longest shapes fill all five slots; a longer path needs a bigger array.
struct Route {
    std::string_view method;
    std::array<std::string_view, 5> shape;  // "{id}" marks the id; empty entries end the shape
    Reply (*run)(const Call&);
};

constexpr std::string_view ID = "{id}";

// No two rows share method and shape, so their order does not matter. A row with more than two
// segments must have its id third, because route checks and copies segs[2].
const Route routes[] = {
    {"GET", {"v1", "projects"}, [](const Call& c) { return answer(c.ops.list_projects()); }},
    {"GET", {"v1", "groups"}, [](const Call& c) { return answer(c.ops.list_groups()); }},
    {"GET", {"v1", "projects", ID, "status"}, [](const Call& c) { return answer(c.ops.status(c.id)); }},
    {"GET", {"v1", "projects", ID, "logs"},
     [](const Call& c) {
         return answer(c.ops.logs(c.id, log_query(c.query)));
     }},
    {"GET", {"v1", "projects", ID, "configs"}, [](const Call& c) { return answer(c.ops.list_configs(c.id)); }},
    {"GET", {"v1", "projects", ID, "profiles"},
     [](const Call& c) { return answer(c.ops.list_spring_profiles(c.id)); }},
    {"GET", {"v1", "projects", ID, "exec"}, [](const Call& c) { return answer(c.ops.script_run(c.id)); }},
    {"GET", {"v1", "projects", ID, "exec", "logs"},
     [](const Call& c) {
         return answer(c.ops.script_logs(c.id, log_query(c.query)));
     }},
    {"POST", {"v1", "projects", ID, "start"},
     [](const Call& c) {
         auto r = start_request(c.body);
         return answer(c.ops.start(c.id, r.config_id, r.spring_profile));
     }},
    {"POST", {"v1", "projects", ID, "restart"},
     [](const Call& c) {
         auto r = start_request(c.body);
         return answer(c.ops.restart(c.id, r.config_id, r.spring_profile));
     }},
    {"POST", {"v1", "projects", ID, "stop"}, [](const Call& c) { return answer(c.ops.stop(c.id)); }},
    {"POST", {"v1", "projects", ID, "forget"}, [](const Call& c) { return answer(c.ops.forget(c.id)); }},
    {"POST", {"v1", "projects", ID, "exec"},
     [](const Call& c) {
         auto r = exec_request(c.body);
         return answer(c.ops.exec_script(c.id, r.config_id, r.script, r.version));
     }},
    {"POST", {"v1", "projects", ID, "exec", "cancel"},
     [](const Call& c) { return answer(c.ops.cancel_script(c.id)); }},
    {"POST", {"v1", "groups", ID, "start"}, [](const Call& c) { return answer(c.ops.start_group(c.id)); }},
    {"POST", {"v1", "groups", ID, "stop"}, [](const Call& c) { return answer(c.ops.stop_group(c.id)); }},
    {"POST", {"v1", "groups", ID, "restart"}, [](const Call& c) { return answer(c.ops.restart_group(c.id)); }},
};

// Expects the method already in upper case; path segments compare case-sensitively.
bool matches(const Route& r, std::string_view method, const std::vector<std::string_view>& segs) {
    if (r.method != method) return false;
    std::size_t n = 0;
    while (n < r.shape.size() && !r.shape[n].empty()) ++n;
    // Equal counts rule out prefix matches: ".../start/now" has five segments and does not reach
    // the four-segment start row.
    if (n != segs.size()) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (r.shape[i] != ID && r.shape[i] != segs[i]) return false;
    return true;
}

}  // namespace

StartRequest start_request(std::string_view body) {
    BodyJson j = parse_body(body);
    StartRequest r;
    if (!j.is_object()) return r;
    r.config_id = config_id_of(j);
    r.spring_profile = trimmed_string(member(j, "springProfile"));
    return r;
}

ExecRequest exec_request(std::string_view body) {
    BodyJson j = parse_body(body);
    ExecRequest r;
    if (!j.is_object()) return r;
    r.script = trimmed_string(member(j, "script")).value_or("");
    r.config_id = config_id_of(j);
    // Missing or null is none, a string is trimmed, and another type becomes a present empty
    // string: 3 gives "", not "3".
    if (const BodyJson* v = member(j, "version"); v && !v->is_null())
        r.version = v->is_string() ? std::string(text::trim(v->get_ref<const std::string&>())) : std::string();
    return r;
}

// One pass over the input, so a plus sign that came from an escape is not turned into a blank:
// "%2B5" gives "+5".
std::string decode(std::string_view component) {
    std::string bytes;
    bytes.reserve(component.size());
    for (std::size_t i = 0; i < component.size(); ++i) {
        char c = component[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < component.size() && hex_value(component[i + 1]) >= 0 &&
                   hex_value(component[i + 2]) >= 0) {
            // For "%E4" this is 14 * 16 + 4 = 228, one raw byte.
            bytes.push_back(static_cast<char>(hex_value(component[i + 1]) * 16 + hex_value(component[i + 2])));
            i += 2;
        } else {
            // A percent sign without two hex digits stays as it is and scanning resumes right
            // after it, so "%%41" gives "%A".
            bytes.push_back(c);
        }
    }
    // Converted only after all bytes are collected, since one character may span several escapes,
    // as in "%E4%B8%AD".
    return text::utf8_lossy(bytes);
}

std::map<std::string, std::string> parse_query(std::string_view query) {
    std::map<std::string, std::string> out;
    // Without this the loop would store one entry under an empty key.
    if (query.empty()) return out;
    std::size_t i = 0;
    while (i <= query.size()) {
        std::size_t j = query.find('&', i);
        if (j == std::string_view::npos) j = query.size();
        std::string_view piece = query.substr(i, j - i);
        // Split before decoding, at the first equals sign: "a%3Db=c=d" gives key "a=b" and value
        // "c=d". Without one, the whole piece is the key and the value is empty.
        std::size_t eq = piece.find('=');
        std::string key = decode(piece.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : decode(piece.substr(eq + 1));
        out.insert_or_assign(std::move(key), std::move(value));
        i = j + 1;
    }
    return out;
}

// The plus is accepted after decoding, so "tail=%2B5" reads as 5, while "tail=+5" arrives as " 5"
// and is refused.
std::optional<uint64_t> parse_u64(std::string_view text) { return text::parse_u64(text, /*plus=*/true); }

Status check_id(std::string_view segment) {
    if (segment.size() != 32) return fail(Error::not_found());
    for (char c : segment)
        if (hex_value(c) < 0) return fail(Error::not_found());
    return {};
}

bool authorized(const std::vector<std::string_view>& authorization_values, std::string_view token) {
    const std::string expected = "Bearer " + std::string(token);
    bool admitted = false;
    // The comparison stands left of the "||" so that it runs for each value even after one has
    // matched. Only the received value is trimmed; the scheme's case and inner blanks must match
    // exactly.
    for (std::string_view v : authorization_values)
        admitted = constant_time_equal(text::trim(v), expected) || admitted;
    return admitted;
}

// Kinds other than these two share 400, including I/O and database errors.
unsigned status_of(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::NotFound: return 404;
        case ErrorKind::Conflict: return 409;
        default: return 400;
    }
}

Reply failure(const Error& e) {
    Json j = Json::object();
    j["ok"] = false;
    j["error"] = e.display();
    return {status_of(e.kind), text::dump(j)};
}

Reply unauthorized() {
    Json j = Json::object();
    j["ok"] = false;
    j["error"] = "访问令牌无效";
    return {401, text::dump(j)};
}

Reply route(std::string_view method, std::string_view target, std::string_view body, model::Operations& ops) {
    try {
        std::size_t q = target.find('?');
        std::string_view path = target.substr(0, q);
        std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
        const std::string upper = text::ascii_upper(method);
        const auto segs = segments(path);
        for (const Route& r : routes) {
            if (!matches(r, upper, segs)) continue;
            Call call{ops, {}, query, body};
            // True for just the rows with an id, as the others have two segments. The check comes
            // before run, so a malformed id does not reach the engine.
            if (segs.size() > 2) {
                if (auto ok = check_id(segs[2]); !ok) return failure(ok.error());
                call.id = std::string(segs[2]);
            }
            return r.run(call);
        }
        // A known path with the wrong method also ends here, as 404.
        return failure(Error::not_found());
    } catch (const std::exception& e) {
        return failure(Error::invalid(std::string("请求处理失败: ") + e.what()));
    } catch (...) {
        return failure(Error::invalid("请求处理失败"));
    }
}

}  // namespace quorvane_core::server
