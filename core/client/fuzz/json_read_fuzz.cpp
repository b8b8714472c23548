// The record readers under the client's input: run configurations and
// variables as the page sends them and control answers carry them, parsed as
// a client document, and the variable list as the store keeps it in a column
// that anyone with the database file can change.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/document.hpp"
#include "model/json.hpp"
#include "text/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace qm = quorvane_core::model;
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!quorvane_core::text::is_valid_utf8(text)) return 0;
    switch (data[0] % 3) {
        case 0:
            (void)qm::env_vars_from_text(text);
            break;
        default:
            if (auto doc = quorvane_core::client::parse_document(text)) {
                if (data[0] % 3 == 1)
                    (void)qm::run_config_from_json(*doc);
                else
                    (void)qm::env_var_from_json(*doc);
            }
    }
    return 0;
}
