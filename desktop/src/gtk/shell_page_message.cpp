#include "shell_page_message.hpp"

#include "bridge_protocol.hpp"

namespace quorvane_desktop_lib {

namespace {

// The string's length in UTF-16 units, asked of the script engine itself:
// the C API offers no length without a copy. Never more than its UTF-8 size.
double js_length(JSCValue* value) {
    JSCContext* ctx = jsc_value_get_context(value);
    JSCValue* fn = jsc_context_evaluate(ctx, "(function (s) { return s.length; })", -1);
    double n = 0;
    if (fn && jsc_value_is_function(fn)) {
        if (JSCValue* len = jsc_value_function_call(fn, JSC_TYPE_VALUE, value, G_TYPE_NONE)) {
            n = jsc_value_to_double(len);
            g_object_unref(len);
        }
    }
    if (fn) g_object_unref(fn);
    return n;
}

}  // namespace

std::expected<std::string, std::string> page_message_text(JSCValue* value) {
    if (!jsc_value_is_string(value)) return std::string();
    if (js_length(value) > static_cast<double>(max_bridge_message))
        return std::unexpected(std::string(bridge_message_too_large));
    gchar* s = jsc_value_to_string(value);
    std::string text = s ? s : "";
    g_free(s);
    return text;
}

}  // namespace quorvane_desktop_lib
