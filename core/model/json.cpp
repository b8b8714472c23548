// Writers of the records' JSON forms, driven by the field tables: members go
// in table order, so the compact text and the envelope value agree by
// construction.
#include "model/json.hpp"

#include <map>
#include <type_traits>

#include "model/fields.hpp"

namespace quorvane_core::model {

namespace {

Json value_json(const std::string& v) { return v; }
Json value_json(bool v) { return v; }
// Enums are not integral types, so they never land here as numbers. A bool matches the plain
// overload above exactly, which wins over a template.
template <class I>
    requires std::is_integral_v<I>
Json value_json(I v) {
    return v;
}
// None becomes null rather than a left-out key.
template <class I>
Json value_json(const std::optional<I>& v) {
    return v ? Json(*v) : Json(nullptr);
}
// Enums go out as their to_text words, so changing such a word changes the JSON.
Json value_json(RunStatus v) { return std::string(to_text(v)); }
Json value_json(BuildType v) { return std::string(to_text(v)); }
Json value_json(GroupMemberOutcome v) { return std::string(to_text(v)); }
// Being no template, this is preferred over the vector template below, which needs a to_json for
// its elements.
Json value_json(const std::vector<std::string>& list) {
    Json a = Json::array();
    for (const auto& s : list) a.push_back(s);
    return a;
}
// std::map orders by unsigned bytes, which is the order the form asks for.
Json value_json(const std::map<std::string, std::string>& map) {
    Json o = Json::object();
    for (const auto& [key, value] : map) o[key] = value;
    return o;
}
template <class T>
Json value_json(const std::vector<T>& list) {
    return to_json(list);
}
// Takes only types that have a field table. Nested records come back through to_json and
// record_json, one level at a time.
template <class T>
    requires requires { Fields<T>::list; }
Json value_json(const T& record) {
    return to_json(record);
}

// For a MavenHomeInfo with version 3.9.6 and no error, the loop sets "version" to "3.9.6", then
// "error" to "". The type of each member picks its value_json overload.
template <class R>
Json record_json(const R& r) {
    Json j = Json::object();
    for_each_field<R>([&](std::size_t, const auto& f) { j[std::string(f.key)] = value_json(r.*(f.member)); });
    return j;
}

}  // namespace

// A new record needs a line here and in json.hpp besides its table.
Json to_json(const EnvVar& v) { return record_json(v); }
Json to_json(const RunConfig& v) { return record_json(v); }
Json to_json(const RunSnapshot& v) { return record_json(v); }
Json to_json(const ScriptRun& v) { return record_json(v); }
Json to_json(const ProjectView& v) { return record_json(v); }
Json to_json(const GroupMemberView& v) { return record_json(v); }
Json to_json(const GroupView& v) { return record_json(v); }
Json to_json(const GroupMemberResult& v) { return record_json(v); }
Json to_json(const GroupActionResult& v) { return record_json(v); }
Json to_json(const LogLine& v) { return record_json(v); }
Json to_json(const LogBatch& v) { return record_json(v); }
Json to_json(const MavenHomeInfo& v) { return record_json(v); }
Json to_json(const PackageVersion& v) { return record_json(v); }

// An empty list gives "[]", which env_vars_from_text reads back as an empty list.
std::string env_vars_to_text(const std::vector<EnvVar>& vars) { return text::dump(to_json(vars)); }

}  // namespace quorvane_core::model
