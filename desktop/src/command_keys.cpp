/*
 * Takes typed values out of a command's JSON arguments and keeps the first failure as text in
 * error. The getters fetch a value through required() or present(), check its JSON type and pass a
 * mismatch to refuse(). Once error is set both lookups yield null, so later getters return empty
 * values; callers must test error before using what they took.
 */
#include "command_keys.hpp"

namespace quorvane_desktop_lib {

namespace qm = quorvane_core::model;

const char* key_kind_name(KeyKind kind) {
    switch (kind) {
        case KeyKind::text: return "text";
        case KeyKind::number: return "number";
        case KeyKind::boolean: return "boolean";
        case KeyKind::list: return "list";
        case KeyKind::config: return "config";
    }
    return "text";
}

std::string_view Args::text(const char* key) {
    const Json* v = required(key, "a string");
    if (!v) return {};
    if (!v->is_string()) return refuse(key, qm::json_invalid_type(*v, "a string")), std::string_view();
    // The view points into the caller's JSON, which must outlive every use of it.
    return v->get_ref<const std::string&>();
}

Args::OptText Args::opt_text(const char* key) {
    const Json* v = present(key);
    // A missing key and an explicit null both mean no value, without an error.
    if (error || !v || v->is_null()) return std::nullopt;
    if (!v->is_string()) return refuse(key, qm::json_invalid_type(*v, "a string")), std::nullopt;
    return std::string_view(v->get_ref<const std::string&>());
}

uint64_t Args::number(const char* key) {
    const Json* v = required(key, "u64");
    if (!v) return 0;
    // A negative or fractional value, such as -1 or 5.0, is refused rather than converted.
    if (!v->is_number_unsigned()) return refuse(key, qm::json_invalid_type(*v, "u64")), 0;
    return v->get<uint64_t>();
}

bool Args::boolean(const char* key) {
    const Json* v = required(key, "a boolean");
    if (!v) return false;
    if (!v->is_boolean()) return refuse(key, qm::json_invalid_type(*v, "a boolean")), false;
    return v->get<bool>();
}

std::vector<std::string> Args::texts(const char* key) {
    const Json* v = required(key, "a sequence");
    if (!v) return {};
    if (!v->is_array()) return refuse(key, qm::json_invalid_type(*v, "a sequence")), std::vector<std::string>{};
    std::vector<std::string> out;
    for (const auto& e : *v) {
        // One element that is not a string refuses the whole list; the strings gathered so far are
        // dropped.
        if (!e.is_string()) return refuse(key, qm::json_invalid_type(e, "a string")), std::vector<std::string>{};
        out.push_back(e.get<std::string>());
    }
    return out;
}

qm::RunConfig Args::config(const char* key) {
    const Json* v = required(key, "struct RunConfig");
    if (!v) return {};
    auto cfg = qm::run_config_from_json(*v);
    if (!cfg) return refuse(key, cfg.error().message), qm::RunConfig{};
    return std::move(*cfg);
}

std::vector<FileFilter> Args::filters(const char* key) {
    const Json* v = present(key);
    std::vector<FileFilter> out;
    // Unlike the other getters this one never sets error: a missing key, null or a non-array gives
    // an empty list.
    if (!v || !v->is_array()) return out;
    for (const auto& f : *v) {
        if (!f.is_object()) continue;
        FileFilter filter;
        if (auto n = f.find("name"); n != f.end() && n->is_string()) filter.name = n->get<std::string>();
        if (auto exts = f.find("extensions"); exts != f.end() && exts->is_array())
            for (const auto& ext : *exts)
                if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
        out.push_back(std::move(filter));
    }
    return out;
}

const Args::Json* Args::present(const char* key) {
    // obj_ is null when the arguments were not a JSON object, so each required key then counts as
    // missing.
    if (error || !obj_) return nullptr;
    auto it = obj_->find(key);
    return it == obj_->end() ? nullptr : &*it;
}

const Args::Json* Args::required(const char* key, std::string_view expected) {
    if (error) return nullptr;
    const Json* v = present(key);
    if (!v) {
        refuse(key, "command " + std::string(cmd_) + " missing required key " + key);
        return nullptr;
    }
    // Null is present but of the wrong type, so its text differs from that of a missing key.
    if (v->is_null()) {
        refuse(key, qm::json_invalid_type(*v, expected));
        return nullptr;
    }
    return v;
}

void Args::refuse(const char* key, const std::string& inner) {
    // The first failure wins; a later call leaves its text alone.
    if (!error) error = "invalid args `" + std::string(key) + "` for command `" + std::string(cmd_) + "`: " + inner;
}

}  // namespace quorvane_desktop_lib
