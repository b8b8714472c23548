// quorvane: controls the running Quorvane desktop application.
#include <csignal>
#include <iostream>

#include <curl/curl.h>

#include "entry.hpp"

int main(int argc, char** argv) {
    // A closed stdout becomes a write error instead of death by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread; plain HTTP on loopback needs no TLS set-up.
    curl_global_init(CURL_GLOBAL_NOTHING);
    int code = quorvane::entry(argc, argv, std::cout, std::cerr);
    curl_global_cleanup();
    return code;
}
