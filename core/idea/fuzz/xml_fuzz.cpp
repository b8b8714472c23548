// The tag reader under every IDE file we read, and its attribute decoding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "idea/xml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace qi = quorvane_core::idea;
    qi::TagReader reader(std::string_view(reinterpret_cast<const char*>(data), size));
    for (;;) {
        qi::XmlEvent e = reader.next();
        if (e == qi::XmlEvent::Eof || e == qi::XmlEvent::Error) break;
    }
    return 0;
}
