/*
 * Turns what a user typed into one record of a list, for projects, groups and run configs alike.
 * The three public functions pass their own sentences to one shared search, which trims the text,
 * tries ids, then names, and reports a blank, unknown or doubled name as an Invalid error. The
 * search yields a pointer into the caller's list; the public functions copy the record or its id
 * out before returning.
 */
#include "resolve.hpp"


#include "text/text.hpp"

namespace quorvane::resolve {

namespace {

using quorvane_core::Error;
using quorvane_core::fail;

// The views refer to string literals in the callers, so nothing is copied until an error is built.
struct Texts {
    std::string_view empty;
    std::string_view not_found;  // "{}" holds the trimmed text
    std::string_view ambiguous;
};

// The message with its one "{}" replaced by the searched text.
std::string fill(std::string_view pattern, std::string_view key) {
    std::string out(pattern);
    auto at = out.find("{}");
    if (at != std::string::npos) out.replace(at, 2, key);
    return out;
}

// Id first over the whole list, so an id beats a name wherever it stands;
// then exactly one name.
template <class T>
Result<const T*> find(const std::vector<T>& list, std::string_view text, const Texts& texts) {
    std::string_view key = quorvane_core::text::trim(text);
    // Checked before the search, since a blank text would otherwise match an item whose name is
    // empty.
    if (key.empty()) return fail(Error::invalid(std::string(texts.empty)));
    for (const auto& item : list)
        if (item.id == key) return &item;
    // Remembers the first name match while the scan goes on; a second match makes the text
    // ambiguous, so the first cannot be returned early.
    const T* found = nullptr;
    for (const auto& item : list) {
        if (item.name != key) continue;
        if (found)
            return fail(Error::invalid(fill(texts.ambiguous, key)));
        found = &item;
    }
    if (!found) return fail(Error::invalid(fill(texts.not_found, key)));
    return found;
}

}  // namespace

Result<model::ProjectView> project(const std::vector<model::ProjectView>& list,
                                   std::string_view text) {
    auto r = find(list, text, {"需要指定项目", "未找到项目 {}", "项目名称 {} 不唯一，请改用项目 id"});
    if (!r) return fail(std::move(r.error()));
    // The first star opens the Result, the second follows the pointer.
    return **r;
}

Result<model::GroupView> group(const std::vector<model::GroupView>& list, std::string_view text) {
    auto r = find(list, text, {"需要指定分组", "未找到分组 {}", "分组名称 {} 不唯一，请改用分组 id"});
    if (!r) return fail(std::move(r.error()));
    return **r;
}

Result<std::string> config_id(const std::vector<model::RunConfig>& list, std::string_view text) {
    auto r = find(list, text,
                  {"需要指定启动配置", "未找到启动配置 {}", "配置名称 {} 不唯一，请改用配置 id"});
    if (!r) return fail(std::move(r.error()));
    // Hands back just the id, also when the text was a name.
    return (*r)->id;
}

}  // namespace quorvane::resolve
