// The bytes of one request as they arrive on a control connection: the HTTP
// parser with the server's limits and body reading, the token check, and the
// routing of what it admits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sample_operations.hpp"
#include "server/protocol.hpp"
#include "server/transport.hpp"
#include "text/text.hpp"

namespace {

// The corpus carries this token, so the fuzzer sees admitted requests too.
constexpr std::string_view token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace qs = quorvane_core::server;
    const qs::Admit admit = [](const std::vector<std::string_view>& values) { return qs::authorized(values, token); };
    auto request = qs::parse_request(std::string_view(reinterpret_cast<const char*>(data), size), admit);
    if (!request) return 0;
    std::vector<std::string_view> values(request->authorization.begin(), request->authorization.end());
    if (!qs::authorized(values, token)) return 0;
    quorvane_core::testing::FakeOperations ops;
    qs::fuzz::answer_samples(ops);
    (void)qs::route(request->method, request->target, quorvane_core::text::utf8_lossy(request->body.bytes), ops);
    return 0;
}
