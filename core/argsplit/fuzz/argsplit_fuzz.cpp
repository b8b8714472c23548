// Argument lines typed by the user or taken over from IDE files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "argsplit/argsplit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    auto args = quorvane_core::argsplit::split_args(line);
    // What was split is shown again: display must cope with any piece.
    if (args && !args->empty()) {
        std::string program = std::move(args->front());
        args->erase(args->begin());
        (void)quorvane_core::argsplit::display_command(program, *args);
    }
    return 0;
}
