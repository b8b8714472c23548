// The exchange on libcurl: one easy handle, one fresh connection and one
// request, never retried.
#include "client/exchange.hpp"

#include <curl/curl.h>
#include <sys/socket.h>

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

}  // namespace

Result<HttpAnswer> exchange(const HttpRequest& request, const Limits& limits) {
    Easy easy;
    if (!easy.h) return fail(invalid(not_running_text));
    CURL* h = easy.h;
    Answer answer;
    char error_buf[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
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
    if (request.pace == Pace::Slow) overall = limits.slow;
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, overall ? static_cast<long>(overall->count()) : 0L);

    easy.header("Authorization: Bearer " + request.token);
    const std::string text = request.body.value_or(std::string());  // must outlive the transfer
    if (request.method == Method::Post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, text.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(text.size()));
        // The empty entry drops libcurl's form content type from a bodiless POST.
        easy.header(request.body ? "Content-Type: application/json" : "Content-Type:");
        easy.header("Expect:");
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);

    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

    if (status == 401) return HttpAnswer{401, {}};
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
    return HttpAnswer{status, std::move(answer.body)};
}

}  // namespace quorvane_core::client
