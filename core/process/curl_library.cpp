#include "process/curl_library.hpp"

#include <dlfcn.h>

namespace quorvane_core::process {

namespace {

template <class F>
bool bind(void* handle, const char* name, F& out) {
    out = reinterpret_cast<F>(::dlsym(handle, name));
    return out != nullptr;
}

}  // namespace

CurlLibrary::CurlLibrary(const char* file) {
    handle_ = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = ::dlerror();
        error = std::string("无法加载 ") + file + "（HTTP 就绪检测需要 libcurl）: " + (why ? why : "unknown error");
        return;
    }
    const char* missing = nullptr;
    if (!bind(handle_, "curl_global_init", global_init)) missing = "curl_global_init";
    else if (!bind(handle_, "curl_easy_init", easy_init)) missing = "curl_easy_init";
    else if (!bind(handle_, "curl_easy_setopt", easy_setopt)) missing = "curl_easy_setopt";
    else if (!bind(handle_, "curl_easy_perform", easy_perform)) missing = "curl_easy_perform";
    else if (!bind(handle_, "curl_easy_getinfo", easy_getinfo)) missing = "curl_easy_getinfo";
    else if (!bind(handle_, "curl_easy_cleanup", easy_cleanup)) missing = "curl_easy_cleanup";
    if (missing) error = std::string(file) + " 缺少 " + missing + "（HTTP 就绪检测需要 libcurl）";
}

CurlLibrary::~CurlLibrary() {
    if (handle_) ::dlclose(handle_);
}

const CurlLibrary& CurlLibrary::shared() {
    // Built once, under the guard of the static's initialisation, so two
    // probes starting together load and initialise the library once. Never
    // unloaded: threads may still be inside it when the process ends.
    static const CurlLibrary* const library = [] {
        auto* lib = new CurlLibrary("libcurl.so.4");
        if (lib->loaded() && lib->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            lib->error = "libcurl.so.4 初始化失败（HTTP 就绪检测需要 libcurl）";
        return lib;
    }();
    return *library;
}

}  // namespace quorvane_core::process
