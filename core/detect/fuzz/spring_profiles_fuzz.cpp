// A project's application files, read for their active Spring profile; the
// same text goes through the YAML and the properties reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "detect/spring_profiles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace qd = quorvane_core::detect;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)qd::profile_from_yaml(text);
    (void)qd::profile_from_properties(text);
    return 0;
}
