// The updater's HTTPS client on libcurl: https only (redirects included), at
// most five redirects, a connect limit, an idle limit per wait for data and no
// overall limit (a large package may take long on a slow line). Bodies are
// never decompressed: the digest covers the bytes as served.

#include <curl/curl.h>

#include <chrono>
#include <string>

#include "updater/rules.hpp"
#include "updater/updater.hpp"

namespace quorvane_desktop_lib::updater {

namespace {

using MonoClock = std::chrono::steady_clock;

// State of one get() call, kept on its stack and handed to the three libcurl callbacks as their
// user pointer. A callback can do no more than tell libcurl to stop, so it notes the reason in a
// flag here, and get() turns the flags into a FetchResult once curl_easy_perform has returned. The
// callbacks run on the thread that is inside curl_easy_perform, so these fields need no lock;
// `stop` is atomic because another thread sets it.
struct Transfer {
    CURL* curl = nullptr;
    ResponseSink* sink = nullptr;
    const std::atomic<bool>* stop = nullptr;
    std::chrono::milliseconds idle_limit{};
    MonoClock::time_point last_activity;
    bool has_location = false;
    // Raw text after the colon, with its blanks and line end, from the latest response;
    // parse_content_length reads it.
    std::string content_length;
    bool chunked = false;
    bool final_seen = false;     // the final response's headers were complete
    bool sink_aborted = false;
    bool idle_expired = false;
    bool cancelled = false;
    long http_error = 0;
};

// Header names ignore case, so "Content-Length:" and "content-length:" must both match. Just ASCII
// letters are folded, which keeps the result independent of the locale.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// libcurl calls this once per header line, for interim responses and redirects as well as for the
// final one. Returning anything but n makes libcurl fail the transfer, which is how the two
// `return 0` below end it.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    t->last_activity = MonoClock::now();
    if (t->final_seen) return n;  // trailers of a chunked body
    std::string_view line(data, n);
    // A status line starts another response, so what the previous one said is dropped. Otherwise a
    // 302 with Content-Length: 5 followed by a chunked 200 would announce 5 bytes for the package.
    if (line.starts_with("HTTP/")) {
        t->has_location = false;
        t->content_length.clear();
        t->chunked = false;
        return n;
    }
    if (starts_with_nocase(line, "location:")) {
        t->has_location = true;
    } else if (starts_with_nocase(line, "content-length:")) {
        t->content_length = std::string(line.substr(15));
    } else if (starts_with_nocase(line, "transfer-encoding:")) {
        t->chunked = line.find("chunked") != std::string_view::npos;
    } else if (line == "\r\n" || line == "\n") {
        long code = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
        // A 3xx without a Location leads nowhere, so it counts as the final response. For a 1xx or
        // a redirect final_seen stays false and the next status line follows.
        bool redirect = code >= 300 && code < 400 && t->has_location;
        if (code < 200 || redirect) return n;
        t->final_seen = true;
        // An error status ends the transfer before its body is read; the code travels in
        // http_error.
        if (code >= 400) {
            t->http_error = code;
            return 0;
        }
        // The sink learns the announced length before the first body byte and can refuse it here.
        if (!t->sink->on_headers(parse_content_length(t->content_length))) {
            t->sink_aborted = true;
            return 0;
        }
    }
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    t->last_activity = MonoClock::now();
    if (!t->final_seen) return n;  // never the body of a followed redirect
    if (!t->sink->on_data(data, n)) {
        t->sink_aborted = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

// libcurl calls this regularly even while no data arrives, so a stop request or an expired idle
// limit is noticed on a silent connection too. A nonzero return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->stop->load()) {
        t->cancelled = true;
        return 1;
    }
    // last_activity starts in get() before the connection is made, so connecting and waiting for
    // the first header count against the idle limit as well.
    if (MonoClock::now() - t->last_activity > t->idle_limit) {
        t->idle_expired = true;
        return 1;
    }
    return 0;
}

// Copies the settings it needs from the configuration and keeps no curl handle between calls;
// get() changes no member.
class CurlTransport : public HttpTransport {
public:
    explicit CurlTransport(const UpdaterConfig& c)
        : user_agent_(c.user_agent),
          ca_file_(c.ca_file),
          connect_timeout_(c.connect_timeout),
          idle_timeout_(c.read_idle_timeout),
          max_redirects_(c.max_redirects) {}

    FetchResult get(const std::string& url, ResponseSink& sink,
                    const std::atomic<bool>& stop) override {
        if (stop.load()) return {FetchResult::Cancelled};
        CURL* curl = curl_easy_init();
        if (!curl) return {FetchResult::BeforeResponse};
        Transfer t;
        t.curl = curl;
        t.sink = &sink;
        t.stop = &stop;
        t.idle_limit = idle_timeout_;
        t.last_activity = MonoClock::now();
        char errbuf[CURL_ERROR_SIZE] = {};

        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent_.c_str());
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, max_redirects_);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(connect_timeout_.count()));
        // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program
        // with several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        if (ca_file_) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file_->c_str());
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 65536L);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
        // libcurl leaves on_progress uncalled unless this is 0, and then neither stop nor the idle
        // limit would work.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
        // A new connection per request: nothing is shared between checks.
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);

        CURLcode rc = curl_easy_perform(curl);
        curl_easy_cleanup(curl);

        // The flags go before rc, because an abort from a callback also shows up as a curl error.
        // A 404, for example, has final_seen set and a failed rc, and would otherwise come out as
        // BodyFailed.
        if (t.cancelled) return {FetchResult::Cancelled};
        if (t.http_error) return {FetchResult::HttpStatus, t.http_error};
        if (t.sink_aborted) return {FetchResult::SinkAborted};
        if (rc == CURLE_OK) return {FetchResult::Ok};
        if (!t.final_seen) return {FetchResult::BeforeResponse};
        // Only a body shorter than its announced length is left to the
        // caller's checks; a chunked body cut off before its last chunk
        // failed while being read.
        if (rc == CURLE_PARTIAL_FILE && !t.chunked && parse_content_length(t.content_length) > 0)
            return {FetchResult::Ok, 0, true};
        return {FetchResult::BodyFailed};
    }

private:
    std::string user_agent_;
    std::optional<std::string> ca_file_;
    std::chrono::milliseconds connect_timeout_;
    std::chrono::milliseconds idle_timeout_;
    long max_redirects_;
};

}  // namespace

std::shared_ptr<HttpTransport> curl_transport(const UpdaterConfig& config) {
    return std::make_shared<CurlTransport>(config);
}

// Must run before other threads use libcurl; the end-to-end program calls it first in main().
void global_init() { curl_global_init(CURL_GLOBAL_DEFAULT); }

}  // namespace quorvane_desktop_lib::updater
