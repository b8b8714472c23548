// The control client on libcurl: one easy handle, one fresh connection and
// one request per operation, never retried.
#include "client/client.hpp"

#include <curl/curl.h>
#include <sys/socket.h>

#include "client/document.hpp"
#include "client/read.hpp"
#include "text/text.hpp"

namespace quorvane_core::client {

namespace {

// Answers are small; the cap only stops a runaway peer from eating memory.
constexpr std::size_t max_answer_bytes = 64u << 20;

Error invalid(std::string_view text) { return Error::invalid(std::string(text)); }

struct Answer {
    std::string body;
    bool too_large = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* answer = static_cast<Answer*>(user);
    size_t n = size * count;
    if (answer->body.size() + n > max_answer_bytes) {
        answer->too_large = true;
        return 0;  // aborts the transfer
    }
    answer->body.append(data, n);
    return n;
}

// Sockets must not leak into the children the tool never starts today but a
// caller might (the MCP server runs beside other programs).
curl_socket_t open_socket(void*, curlsocktype, struct curl_sockaddr* addr) {
    return ::socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
}

struct Easy {
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    ~Easy() {
        curl_slist_free_all(headers);
        if (h) curl_easy_cleanup(h);
    }
    void header(const std::string& line) {
        if (curl_slist* next = curl_slist_append(headers, line.c_str())) headers = next;
    }
};

enum class Method { Get, Post };
enum class Pace { Bounded, Slow };

}  // namespace

// One request; returns the envelope's `data` (null when absent).
static Result<Json> request(const std::string& base, const std::string& token, const Limits& limits,
                         Method method, const std::string& target, const std::optional<std::string>& body,
                         Pace pace) {
    Easy easy;
    if (!easy.h) return fail(invalid(not_running_text));
    CURL* h = easy.h;
    Answer answer;
    char error_buf[CURL_ERROR_SIZE] = {};
    std::string url = base + target;

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    // An http_proxy in the environment would otherwise catch even 127.0.0.1.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buf);
    // Without our own writer libcurl would print the body on stdout.
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    std::optional<std::chrono::milliseconds> overall = limits.bounded;
    if (pace == Pace::Slow) overall = limits.slow;
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, overall ? static_cast<long>(overall->count()) : 0L);

    easy.header("Authorization: Bearer " + token);
    const std::string text = body.value_or(std::string());  // must outlive the transfer
    if (method == Method::Post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, text.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(text.size()));
        // The empty entry drops libcurl's form content type from a bodiless POST.
        easy.header(body ? "Content-Type: application/json" : "Content-Type:");
        easy.header("Expect:");
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);

    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

    // A 401 is decided before anything about the body.
    if (status == 401) return fail(invalid(bad_token_text));
    if (rc != CURLE_OK) {
        if (rc == CURLE_OPERATION_TIMEDOUT) {
            curl_off_t connected_after = 0;
            curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected_after);
            // Connected, then no (full) answer in time: the desktop is there
            // and may still be carrying the operation out.
            if (connected_after > 0 || status != 0) return fail(invalid(timed_out_text));
        }
        if (status == 0) return fail(invalid(not_running_text));
        std::string why = answer.too_large ? "answer larger than 64 MiB"
                          : error_buf[0]    ? std::string(error_buf)
                                            : std::string(curl_easy_strerror(rc));
        return fail(Error::invalid("读取响应失败: " + why));
    }
    if (!text::is_valid_utf8(answer.body))
        return fail(Error::invalid("读取响应失败: stream did not contain valid UTF-8"));

    auto doc = parse_document(answer.body);
    if (!doc) return fail(invalid(unparsable_text));
    Json& v = *doc;
    // Only the literal true counts; the status code other than 401 is never looked at.
    if (v.is_object()) {
        auto ok = v.find("ok");
        if (ok != v.end() && ok->is_boolean() && ok->get<bool>()) {
            auto data = v.find("data");
            if (data == v.end()) return Json();
            return std::move(*data);
        }
        auto error = v.find("error");
        if (error != v.end() && error->is_string()) return fail(Error::invalid(error->get<std::string>()));
    }
    return fail(invalid(failed_text));
}

namespace {

template <class T>
Result<T> decode(Result<Json> data) {
    if (!data) return fail(std::move(data.error()));
    auto r = read_value<T>(*data);
    if (!r) return fail(Error::invalid("响应格式错误: " + r.error().message));
    return r;
}

std::string project_path(std::string_view id, std::string_view rest) {
    return "/v1/projects/" + std::string(id) + std::string(rest);
}

std::string group_path(std::string_view id, std::string_view rest) {
    return "/v1/groups/" + std::string(id) + std::string(rest);
}

}  // namespace

std::optional<std::string> start_body(std::optional<std::string_view> config_id,
                                      std::optional<std::string_view> profile) {
    Json body = Json::object();
    if (config_id && !config_id->empty()) body["configId"] = std::string(*config_id);
    if (profile) body["springProfile"] = std::string(text::trim(*profile));
    if (body.empty()) return std::nullopt;
    return text::dump(body);
}

std::string exec_body(std::string_view script, std::optional<std::string_view> config_id,
                      std::optional<std::string_view> version) {
    Json body = Json::object();
    body["script"] = std::string(script);
    if (config_id && !config_id->empty()) body["configId"] = std::string(*config_id);
    if (version) body["version"] = std::string(text::trim(*version));
    return text::dump(body);
}

std::string encode_query_value(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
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

Result<Client> Client::connect() {
    auto info = load_server_info();
    if (!info) return fail(std::move(info.error()));
    return from_info(*info);
}

Client Client::from_info(const ServerInfo& info, Limits limits) {
    return Client("http://127.0.0.1:" + std::to_string(info.port), info.token, limits);
}

#define QV_GET(path) request(base_, token_, limits_, Method::Get, path, std::nullopt, Pace::Bounded)
#define QV_POST(path, body, pace) request(base_, token_, limits_, Method::Post, path, body, Pace::pace)

Result<std::vector<model::ProjectView>> Client::list_projects() const {
    return decode<std::vector<model::ProjectView>>(QV_GET("/v1/projects"));
}

Result<std::vector<model::GroupView>> Client::list_groups() const {
    return decode<std::vector<model::GroupView>>(QV_GET("/v1/groups"));
}

Result<model::RunSnapshot> Client::status(std::string_view project_id) const {
    return decode<model::RunSnapshot>(QV_GET(project_path(project_id, "/status")));
}

Result<model::RunSnapshot> Client::start(std::string_view project_id, std::optional<std::string_view> config_id,
                                         std::optional<std::string_view> profile) const {
    return decode<model::RunSnapshot>(
        QV_POST(project_path(project_id, "/start"), start_body(config_id, profile), Bounded));
}

Result<model::RunSnapshot> Client::restart(std::string_view project_id, std::optional<std::string_view> config_id,
                                           std::optional<std::string_view> profile) const {
    return decode<model::RunSnapshot>(
        QV_POST(project_path(project_id, "/restart"), start_body(config_id, profile), Slow));
}

Result<model::RunSnapshot> Client::stop(std::string_view project_id) const {
    return decode<model::RunSnapshot>(QV_POST(project_path(project_id, "/stop"), std::nullopt, Slow));
}

Result<model::RunSnapshot> Client::forget(std::string_view project_id) const {
    return decode<model::RunSnapshot>(QV_POST(project_path(project_id, "/forget"), std::nullopt, Bounded));
}

Result<model::LogBatch> Client::logs(std::string_view project_id, uint64_t tail,
                                     std::optional<std::string_view> grep) const {
    std::string target = project_path(project_id, "/logs?tail=" + std::to_string(tail));
    if (grep) target += "&grep=" + encode_query_value(*grep);
    return decode<model::LogBatch>(QV_GET(target));
}

Result<std::vector<model::RunConfig>> Client::configs(std::string_view project_id) const {
    return decode<std::vector<model::RunConfig>>(QV_GET(project_path(project_id, "/configs")));
}

Result<std::vector<std::string>> Client::profiles(std::string_view project_id) const {
    return decode<std::vector<std::string>>(QV_GET(project_path(project_id, "/profiles")));
}

Result<model::ScriptRun> Client::exec_script(std::string_view project_id, std::optional<std::string_view> config_id,
                                             std::string_view script,
                                             std::optional<std::string_view> version) const {
    return decode<model::ScriptRun>(
        QV_POST(project_path(project_id, "/exec"), exec_body(script, config_id, version), Bounded));
}

Result<std::optional<model::ScriptRun>> Client::script_run(std::string_view project_id) const {
    return decode<std::optional<model::ScriptRun>>(QV_GET(project_path(project_id, "/exec")));
}

Result<model::LogBatch> Client::script_logs(std::string_view project_id, uint64_t after, uint64_t tail) const {
    return decode<model::LogBatch>(QV_GET(
        project_path(project_id, "/exec/logs?after=" + std::to_string(after) + "&tail=" + std::to_string(tail))));
}

Result<model::ScriptRun> Client::cancel_script(std::string_view project_id) const {
    return decode<model::ScriptRun>(QV_POST(project_path(project_id, "/exec/cancel"), std::nullopt, Slow));
}

Result<model::GroupActionResult> Client::start_group(std::string_view group_id) const {
    return decode<model::GroupActionResult>(QV_POST(group_path(group_id, "/start"), std::nullopt, Slow));
}

Result<model::GroupActionResult> Client::stop_group(std::string_view group_id) const {
    return decode<model::GroupActionResult>(QV_POST(group_path(group_id, "/stop"), std::nullopt, Slow));
}

Result<model::GroupActionResult> Client::restart_group(std::string_view group_id) const {
    return decode<model::GroupActionResult>(QV_POST(group_path(group_id, "/restart"), std::nullopt, Slow));
}

#undef QV_GET
#undef QV_POST

}  // namespace quorvane_core::client
