/*
 * Makes one GET through the shared libcurl and reduces the outcome to ready or not ready. The
 * callbacks passed to curl discard the body and decide which sockets may be opened. Only a library
 * that failed to load becomes an error; a refused connection or a timeout is simply false.
 */
#include "process/http_probe.hpp"

#include "process/curl_library.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>

namespace quorvane_core::process {

namespace {

// Claims every byte as consumed: curl takes a smaller count as a write error, which would turn a
// 200 with a body into a failure.
size_t discard_body(char*, size_t size, size_t nmemb, void*) { return size * nmemb; }

bool is_loopback(const sockaddr* sa) {
    if (sa->sa_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        // In host order the top byte is the first octet, so the whole 127 block matches.
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (sa->sa_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
        // A mapped address keeps its IPv4 part in the last four bytes, so byte 12 is the first
        // octet.
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) return in6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

// Opens every socket close-on-exec (a child spawned meanwhile must not
// inherit it) and refuses any address off this machine, whatever a resolver
// made of the host name.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* addr) {
    if (!is_loopback(&addr->addr)) return CURL_SOCKET_BAD;
    int fd = ::socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

int keep_cloexec(void*, curl_socket_t fd, curlsocktype) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    return CURL_SOCKOPT_OK;
}

}  // namespace

Result<bool> http_probe(const std::string& url, std::chrono::milliseconds timeout) {
    const CurlLibrary& lib = CurlLibrary::shared();
    if (!lib.loaded()) return fail(Error::io_text(lib.error));
    std::unique_ptr<CURL, decltype(lib.easy_cleanup)> h(lib.easy_init(), lib.easy_cleanup);
    if (!h) return false;
    CURL* c = h.get();
    lib.easy_setopt(c, CURLOPT_URL, url.c_str());
    lib.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    // Keeps curl from using signals for its timeouts, since signal handlers are shared by every
    // thread of the process.
    lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // The wildcard overrides proxy variables in the environment; otherwise the proxy, not the
    // target, would be connected to.
    lib.easy_setopt(c, CURLOPT_NOPROXY, "*");
    lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard_body);
    lib.easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
    lib.easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, &keep_cloexec);
    if (lib.easy_perform(c) != CURLE_OK) return false;
    long code = 0;
    lib.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    return code >= 200 && code <= 299;
}

bool http_ready(const std::string& url, std::chrono::milliseconds timeout) {
    return http_probe(url, timeout).value_or(false);
}

}  // namespace quorvane_core::process
