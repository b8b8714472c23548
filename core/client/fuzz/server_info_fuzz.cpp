// The discovery file "server.json", which any program of the user can write.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/client.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)quorvane_core::client::parse_server_info(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
