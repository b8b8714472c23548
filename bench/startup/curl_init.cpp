// Start-up floor: a program that only links and initialises libcurl, which
// the command-line tool used to load for its loopback calls.
#include <curl/curl.h>

int main() {
    curl_global_init(CURL_GLOBAL_NOTHING);
    curl_global_cleanup();
    return 0;
}
