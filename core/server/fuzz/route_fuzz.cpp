// The control protocol's routing of an admitted request: method, target
// (path and query) and body, written as "METHOD target" on the first line and
// the body after it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sample_operations.hpp"
#include "server/protocol.hpp"
#include "text/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace qs = quorvane_core::server;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::size_t line_end = in.find('\n');
    std::string_view line = in.substr(0, line_end);
    std::string_view body = line_end == std::string_view::npos ? std::string_view() : in.substr(line_end + 1);
    std::size_t blank = line.find(' ');
    std::string_view method = line.substr(0, blank);
    std::string_view target = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);

    quorvane_core::testing::FakeOperations ops;
    qs::fuzz::answer_samples(ops);
    // As the control thread does: the body is decoded whole before routing.
    qs::Reply r = qs::route(method, target, quorvane_core::text::utf8_lossy(body), ops);
    if (r.body.empty()) __builtin_trap();  // every answer carries its envelope
    return 0;
}
