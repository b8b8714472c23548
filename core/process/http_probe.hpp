#pragma once
// One readiness request to an address on this machine.

#include <chrono>
#include <string>

#include "error/error.hpp"

namespace quorvane_core::process {

// GET `url` once: true for a 2xx answer. No redirects, no proxy, http and
// https only, and only loopback addresses are connected to. `timeout` bounds
// connecting, sending and reading together. libcurl is loaded on the first
// call; an Io error with the reason when it cannot be.
Result<bool> http_probe(const std::string& url, std::chrono::milliseconds timeout = std::chrono::milliseconds{2000});

// http_probe, with a library that cannot be loaded counted as not ready.
bool http_ready(const std::string& url, std::chrono::milliseconds timeout = std::chrono::milliseconds{2000});

}  // namespace quorvane_core::process
