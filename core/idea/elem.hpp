#pragma once
// One configuration element of an IDE file as an owned tree, and the queries
// the mapping asks of it. Text content is not kept.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "idea/xml.hpp"

namespace quorvane_core::idea {

struct Elem {
    std::string name;  // local name
    Attributes attributes;
    std::vector<Elem> children;

    Elem() = default;
    Elem(const Elem&) = default;
    Elem(Elem&&) noexcept = default;
    Elem& operator=(const Elem&) = default;
    Elem& operator=(Elem&&) noexcept = default;
    // Frees deep trees without recursion: nesting depth comes from user files.
    ~Elem();
};

// Every element named `name` in the subtree, the element itself included,
// in pre-order.
std::vector<const Elem*> elements_named(const Elem& e, std::string_view name);

// The first attribute named exactly `name`.
const std::string* attr(const Elem& e, std::string_view name);

// Pre-order (the element itself first): the first `option` whose name is `n`.
const Elem* first_option(const Elem& e, std::string_view n);
// The `value` of first_option; nullopt when there is no such option or it
// has no value.
std::optional<std::string> deep_option(const Elem& e, std::string_view n);
// Among the direct children, the first `option` named `n` decides: its value,
// or nullopt when it has none (later children are not looked at).
std::optional<std::string> direct_option(const Elem& e, std::string_view n);
// The non-empty `value`s of the `option` elements below the children of the
// option `n` (a list-valued option such as goals); the option's own value is
// not included.
std::vector<std::string> option_values(const Elem& e, std::string_view n);
// (key, value) of every `entry` with both attributes in the subtree of the
// option `n`, the option itself included.
std::vector<std::pair<std::string, std::string>> map_entries(const Elem& e, std::string_view n);

}  // namespace quorvane_core::idea
