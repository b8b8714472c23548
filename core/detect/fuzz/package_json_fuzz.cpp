// A project's "package.json", read from disk as the detection and the script
// list read it, and each script's short form.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "detect/package_json.hpp"
#include "testing/temp_tree.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace qd = quorvane_core::detect;
    static const quorvane_core::testing::TempTree folder;
    folder.write("package.json", std::string_view(reinterpret_cast<const char*>(data), size));
    auto scripts = qd::package_script_bodies(folder.root());
    if (scripts)
        for (const auto& s : *scripts) (void)qd::brief_script_command(s.command);
    return 0;
}
