#pragma once
// One readiness request to an address on this machine.

#include <chrono>
#include <string>

namespace quorvane_core::process {

// GET `url` once: true for a 2xx answer. No redirects, no proxy, http and
// https only, and only loopback addresses are connected to. `timeout` bounds
// connecting, sending and reading together. curl_global_init must have run.
bool http_ready(const std::string& url, std::chrono::milliseconds timeout = std::chrono::milliseconds{2000});

}  // namespace quorvane_core::process
