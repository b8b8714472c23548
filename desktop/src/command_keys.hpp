#pragma once
// The page's argument keys of a named command and the binder that takes
// them. A key has a kind (text, number, boolean, list, configuration) and may
// be optional; bind() takes the keys in the order the operation wants them
// and stops at the first that cannot be had, whose failure is the shell's
// text for it ("invalid args `{key}` for command `{name}`: …").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "model/json.hpp"
#include "model/operations.hpp"
#include "model/records.hpp"
#include "text/text.hpp"
#include "window_port.hpp"

namespace quorvane_desktop_lib {

enum class KeyKind { text, number, boolean, list, config };

// One key as the manifest lists it.
struct KeyInfo {
    const char* key;
    KeyKind kind;
    bool optional = false;
};

const char* key_kind_name(KeyKind kind);

// Takes the page's arguments in order; after the first that cannot be had,
// later ones are not looked at and `error` holds the shell's text for it.
class Args {
public:
    using Json = quorvane_core::text::Json;
    using OptText = std::optional<std::string_view>;

    Args(std::string_view cmd, const Json& obj) : cmd_(cmd), obj_(obj.is_object() ? &obj : nullptr) {}

    std::string_view text(const char* key);
    OptText opt_text(const char* key);
    uint64_t number(const char* key);
    bool boolean(const char* key);
    std::vector<std::string> texts(const char* key);
    quorvane_core::model::RunConfig config(const char* key);
    // The open dialog's file filters; members that are not filters are
    // passed over, as the dialog has always done.
    std::vector<FileFilter> filters(const char* key);

    std::optional<std::string> error;

private:
    const Json* present(const char* key);
    const Json* required(const char* key, std::string_view expected);
    void refuse(const char* key, const std::string& inner);

    std::string_view cmd_;
    const Json* obj_;
};

// ---- the kinds: each takes its value and describes itself ------------------------

namespace keys {

struct Text {
    const char* key;
    using type = std::string_view;
    type take(Args& a) const { return a.text(key); }
    void describe(std::vector<KeyInfo>& out) const { out.push_back({key, KeyKind::text}); }
};
struct OptText {
    const char* key;
    using type = std::optional<std::string_view>;
    type take(Args& a) const { return a.opt_text(key); }
    void describe(std::vector<KeyInfo>& out) const { out.push_back({key, KeyKind::text, true}); }
};
struct Number {
    const char* key;
    using type = uint64_t;
    type take(Args& a) const { return a.number(key); }
    void describe(std::vector<KeyInfo>& out) const { out.push_back({key, KeyKind::number}); }
};
struct Boolean {
    const char* key;
    using type = bool;
    type take(Args& a) const { return a.boolean(key); }
    void describe(std::vector<KeyInfo>& out) const { out.push_back({key, KeyKind::boolean}); }
};
struct List {
    const char* key;
    using type = std::vector<std::string>;
    type take(Args& a) const { return a.texts(key); }
    void describe(std::vector<KeyInfo>& out) const { out.push_back({key, KeyKind::list}); }
};
struct Config {
    const char* key;
    using type = quorvane_core::model::RunConfig;
    type take(Args& a) const { return a.config(key); }
    void describe(std::vector<KeyInfo>& out) const { out.push_back({key, KeyKind::config}); }
};
// The page always names the line to read after (0: before the first line),
// then the limit, the text to contain and the level.
struct LogQuery {
    using type = quorvane_core::model::LogQuery;
    type take(Args& a) const {
        auto after = a.number("after");
        auto limit = a.number("limit");
        auto grep = a.opt_text("grep");
        auto level = a.opt_text("level");
        auto own = [](std::optional<std::string_view> t) {
            return t ? std::optional<std::string>(*t) : std::nullopt;
        };
        return {after, limit, own(grep), own(level)};
    }
    void describe(std::vector<KeyInfo>& out) const {
        out.insert(out.end(), {{"after", KeyKind::number},
                               {"limit", KeyKind::number},
                               {"grep", KeyKind::text, true},
                               {"level", KeyKind::text, true}});
    }
};
struct Filters {
    const char* key;
    using type = std::vector<FileFilter>;
    type take(Args& a) const { return a.filters(key); }
    void describe(std::vector<KeyInfo>& out) const { out.push_back({key, KeyKind::list, true}); }
};

}  // namespace keys

inline keys::Text text(const char* key) { return {key}; }
inline keys::OptText opt_text(const char* key) { return {key}; }
inline keys::Number number(const char* key) { return {key}; }
inline keys::Boolean boolean(const char* key) { return {key}; }
inline keys::List list(const char* key) { return {key}; }
inline keys::Config config(const char* key) { return {key}; }
inline keys::LogQuery log_query() { return {}; }
inline keys::Filters filters(const char* key) { return {key}; }

// The values of `keys`, taken in order; none after the first failure (its
// text in a.error).
template <class... K>
std::optional<std::tuple<typename K::type...>> bind(Args& a, const K&... keys) {
    // Braced initialisation evaluates left to right: the keys are taken in order.
    std::tuple<typename K::type...> values{keys.take(a)...};
    if (a.error) return std::nullopt;
    return values;
}

template <class... K>
std::vector<KeyInfo> describe(const K&... keys) {
    std::vector<KeyInfo> out;
    (keys.describe(out), ...);
    return out;
}

}  // namespace quorvane_desktop_lib
