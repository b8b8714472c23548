#pragma once
// libcurl loaded the first time a readiness probe needs it. Linking it costs
// every process that holds the engine about 10 MB of resident pages (its TLS,
// Kerberos, LDAP and SSH libraries) although most projects never probe a URL.

#include <curl/curl.h>

#include <string>

namespace quorvane_core::process {

// The loaded library and the few entry points the probe calls; immutable once
// built. `error` is empty when every entry point was found.
class CurlLibrary {
public:
    // The process's one instance, loading "libcurl.so.4" on the first call
    // (the library's global initialisation included).
    static const CurlLibrary& shared();

    // Loads `file` (a test passes one that is missing); not initialised.
    explicit CurlLibrary(const char* file);
    ~CurlLibrary();
    CurlLibrary(const CurlLibrary&) = delete;
    CurlLibrary& operator=(const CurlLibrary&) = delete;

    bool loaded() const { return error.empty(); }

    std::string error;  // the sentence a user reads when the library is missing
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;

private:
    void* handle_ = nullptr;
};

}  // namespace quorvane_core::process
