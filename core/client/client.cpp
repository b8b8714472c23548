// The control client: one request per operation through exchange(), the
// envelope read back and its data decoded.
#include "client/client.hpp"

#include <type_traits>

#include "client/direct.hpp"
#include "client/document.hpp"
#include "client/exchange.hpp"
#include "client/read.hpp"
#include "text/text.hpp"

namespace quorvane_core::client {

namespace {

// One request; returns the answer's body once it is known to be UTF-8 and
// not a refused token.
Result<std::string> request(const std::string& base, const std::string& token, const Limits& limits,
                            Method method, const std::string& target, const std::optional<std::string>& body,
                            Pace pace) {
    auto answer = exchange(HttpRequest{method, base + target, token, body, pace}, limits);
    if (!answer) return fail(std::move(answer.error()));
    // A 401 is decided before anything about the body.
    if (answer->status == 401) return fail(Error::invalid(std::string(bad_token_text)));
    if (!text::is_valid_utf8(answer->body))
        return fail(Error::invalid("读取响应失败: stream did not contain valid UTF-8"));
    return std::move(answer->body);
}

// The envelope's `data` (null when absent).
Result<Json> envelope_data(const std::string& body) {
    auto doc = parse_document(body);
    if (!doc) return fail(Error::invalid(std::string(unparsable_text)));
    Json& v = *doc;
    // Only the literal true counts; the status code other than 401 is never looked at.
    if (v.is_object()) {
        auto ok = v.find("ok");
        if (ok != v.end() && ok->is_boolean() && ok->get<bool>()) {
            auto data = v.find("data");
            // Null is passed on rather than refused here, so read_value<T>() decides whether T can
            // be made from it.
            if (data == v.end()) return Json();
            return std::move(*data);
        }
        // Reached when ok is missing, false or not a boolean: {"ok":false,"error":"x"} fails with
        // x, while {"ok":1} fails with failed_text.
        auto error = v.find("error");
        if (error != v.end() && error->is_string()) return fail(Error::invalid(error->get<std::string>()));
    }
    return fail(Error::invalid(std::string(failed_text)));
}

template <class T>
Result<T> decode(Result<std::string> body) {
    if (!body) return fail(std::move(body.error()));
    // The plain answers of the desktop are read without building a JSON
    // value; anything else takes the general path below.
    constexpr bool direct = std::is_same_v<T, model::RunSnapshot> || std::is_same_v<T, model::ScriptRun> ||
                            std::is_same_v<T, model::GroupActionResult> || std::is_same_v<T, model::LogBatch> ||
                            std::is_same_v<T, std::vector<model::ProjectView>> ||
                            std::is_same_v<T, std::vector<model::GroupView>>;
    // An empty result from the direct reader is not an error: envelope_data() then reads the body
    // from the start, so error answers get their messages there. The if constexpr keeps
    // read_answer_direct from being instantiated for other types.
    if constexpr (direct)
        if (auto fast = read_answer_direct<T>(*body)) return std::move(*fast);
    auto data = envelope_data(*body);
    if (!data) return fail(std::move(data.error()));
    auto r = read_value<T>(*data);
    // Here the envelope was good and only the data did not fit T, which the prefix tells apart
    // from an error text sent in the answer.
    if (!r) return fail(Error::invalid("响应格式错误: " + r.error().message));
    return r;
}

// rest starts with a slash and may carry a query: id "a" and "/logs?tail=5" give
// /v1/projects/a/logs?tail=5.
std::string project_path(std::string_view id, std::string_view rest) {
    return "/v1/projects/" + std::string(id) + std::string(rest);
}

std::string group_path(std::string_view id, std::string_view rest) {
    return "/v1/groups/" + std::string(id) + std::string(rest);
}

}  // namespace

// An empty config id counts as none, but a profile is sent even when trimming leaves it empty. So
// "" with " " gives {"springProfile":""}, and nothing at all gives nullopt, which sends the
// request without a body.
std::optional<std::string> start_body(std::optional<std::string_view> config_id,
                                      std::optional<std::string_view> profile) {
    Json body = Json::object();
    if (config_id && !config_id->empty()) body["configId"] = std::string(*config_id);
    if (profile) body["springProfile"] = std::string(text::trim(*profile));
    if (body.empty()) return std::nullopt;
    return text::dump(body);
}

// script is written in any case, so unlike start_body() there is always a body. A version that is
// given goes in even if trimming empties it.
std::string exec_body(std::string_view script, std::optional<std::string_view> config_id,
                      std::optional<std::string_view> version) {
    Json body = Json::object();
    body["script"] = std::string(script);
    if (config_id && !config_id->empty()) body["configId"] = std::string(*config_id);
    if (version) body["version"] = std::string(text::trim(*version));
    return text::dump(body);
}

// Everything outside the kept set is escaped, including &, = and %, so a search text cannot break
// up the query.
std::string encode_query_value(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // unsigned char matters: as a signed char a byte above 127 is negative, and c >> 4 would index
    // before hex. 0xE4 gives 14 and 4, hence %E4. Encoding goes byte by byte, so a character of
    // three bytes becomes three escapes.
    for (unsigned char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// tail is always written, which is why after can end with & without looking ahead. after 7, limit
// 200 and grep "a b" give after=7&tail=200&grep=a%20b; a grep that is present but empty is sent as
// grep=.
std::string log_query_text(const model::LogQuery& query) {
    std::string out;
    if (query.after) out = "after=" + std::to_string(*query.after) + "&";
    out += "tail=" + std::to_string(query.limit);
    if (query.grep) out += "&grep=" + encode_query_value(*query.grep);
    if (query.level) out += "&level=" + encode_query_value(*query.level);
    return out;
}

Result<Client> Client::connect() {
    auto info = load_server_info();
    if (!info) return fail(std::move(info.error()));
    return from_info(*info);
}

Client Client::from_info(const ServerInfo& info, Limits limits) {
    return Client("http://127.0.0.1:" + std::to_string(info.port), info.token, limits);
}

// Both macros use base_, token_ and limits_, so they work only inside Client methods. QV_POST puts
// its last argument behind Pace::, so callers write Bounded or Slow alone; QV_GET is fixed to
// Bounded.
#define QV_GET(path) request(base_, token_, limits_, Method::Get, path, std::nullopt, Pace::Bounded)
#define QV_POST(path, body, pace) request(base_, token_, limits_, Method::Post, path, body, Pace::pace)

Result<std::vector<model::ProjectView>> Client::list_projects() {
    return decode<std::vector<model::ProjectView>>(QV_GET("/v1/projects"));
}

Result<std::vector<model::GroupView>> Client::list_groups() {
    return decode<std::vector<model::GroupView>>(QV_GET("/v1/groups"));
}

Result<model::RunSnapshot> Client::status(Text project_id) {
    return decode<model::RunSnapshot>(QV_GET(project_path(project_id, "/status")));
}

Result<model::RunSnapshot> Client::start(Text project_id, OptText config_id, OptText spring_profile) {
    return decode<model::RunSnapshot>(
        QV_POST(project_path(project_id, "/start"), start_body(config_id, spring_profile), Bounded));
}

// Same body rules as start(); only the path and the pace differ, Slow here and Bounded there.
Result<model::RunSnapshot> Client::restart(Text project_id, OptText config_id, OptText spring_profile) {
    return decode<model::RunSnapshot>(
        QV_POST(project_path(project_id, "/restart"), start_body(config_id, spring_profile), Slow));
}

Result<model::RunSnapshot> Client::stop(Text project_id) {
    return decode<model::RunSnapshot>(QV_POST(project_path(project_id, "/stop"), std::nullopt, Slow));
}

Result<model::RunSnapshot> Client::forget(Text project_id) {
    return decode<model::RunSnapshot>(QV_POST(project_path(project_id, "/forget"), std::nullopt, Bounded));
}

Result<model::LogBatch> Client::logs(Text project_id, const model::LogQuery& query) {
    return decode<model::LogBatch>(QV_GET(project_path(project_id, "/logs?" + log_query_text(query))));
}

// This type is not on the direct list in decode(), so the answer takes the general path through a
// JSON value.
Result<std::vector<model::RunConfig>> Client::list_configs(Text project_id) {
    return decode<std::vector<model::RunConfig>>(QV_GET(project_path(project_id, "/configs")));
}

Result<std::vector<std::string>> Client::list_spring_profiles(Text project_id) {
    return decode<std::vector<std::string>>(QV_GET(project_path(project_id, "/profiles")));
}

// exec_body() takes the script first and the config id second, the reverse of the order here.
Result<model::ScriptRun> Client::exec_script(Text project_id, OptText config_id, Text script, OptText version) {
    return decode<model::ScriptRun>(
        QV_POST(project_path(project_id, "/exec"), exec_body(script, config_id, version), Bounded));
}

// Shares its path with exec_script(); the HTTP method decides, GET to read and POST to start. The
// optional type is not on the direct list, so missing data arrives at read_value() as null.
Result<std::optional<model::ScriptRun>> Client::script_run(Text project_id) {
    return decode<std::optional<model::ScriptRun>>(QV_GET(project_path(project_id, "/exec")));
}

Result<model::LogBatch> Client::script_logs(Text project_id, const model::LogQuery& query) {
    return decode<model::LogBatch>(QV_GET(project_path(project_id, "/exec/logs?" + log_query_text(query))));
}

Result<model::ScriptRun> Client::cancel_script(Text project_id) {
    return decode<model::ScriptRun>(QV_POST(project_path(project_id, "/exec/cancel"), std::nullopt, Slow));
}

// Group actions are Slow, starting included, unlike start() for a single project.
Result<model::GroupActionResult> Client::start_group(Text group_id) {
    return decode<model::GroupActionResult>(QV_POST(group_path(group_id, "/start"), std::nullopt, Slow));
}

Result<model::GroupActionResult> Client::stop_group(Text group_id) {
    return decode<model::GroupActionResult>(QV_POST(group_path(group_id, "/stop"), std::nullopt, Slow));
}

Result<model::GroupActionResult> Client::restart_group(Text group_id) {
    return decode<model::GroupActionResult>(QV_POST(group_path(group_id, "/restart"), std::nullopt, Slow));
}

#undef QV_GET
#undef QV_POST

}  // namespace quorvane_core::client
