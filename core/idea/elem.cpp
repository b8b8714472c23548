/*
 * Answers queries about an element tree by running small visitors over one shared pre-order walk.
 * The deep value, list and map queries all start from the element that first_option returns, while
 * direct_option looks at the immediate children alone. The pointers from elements_named and
 * first_option refer into the tree passed in, so it must outlive them and stay unchanged while
 * they are used.
 */
#include "idea/elem.hpp"

namespace quorvane_core::idea {

namespace {

// Pre-order walk without recursion: configuration trees come from user files
// and may nest deeply.
template <class Visit>
void preorder(const Elem& root, Visit&& visit) {
    std::vector<const Elem*> stack{&root};
    while (!stack.empty()) {
        const Elem* e = stack.back();
        stack.pop_back();
        if (!visit(*e)) return;
        // Children are pushed in reverse so the first one ends on top: for children a, b the walk
        // pops a and its whole subtree before b.
        for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) stack.push_back(&*it);
    }
}

bool is_option_named(const Elem& e, std::string_view n) {
    if (e.name != "option") return false;
    const std::string* name = attr(e, "name");
    return name != nullptr && *name == n;
}

}  // namespace

Elem::~Elem() {
    // Each element is destroyed after its children have moved to `pending`, so the nested
    // destructor call finds nothing left to free and the call depth stays constant.
    std::vector<Elem> pending = std::move(children);
    while (!pending.empty()) {
        Elem last = std::move(pending.back());
        pending.pop_back();
        for (Elem& c : last.children) pending.push_back(std::move(c));
        last.children.clear();
    }
}

const std::string* attr(const Elem& e, std::string_view name) {
    return first_attr(e.attributes, name);
}

std::vector<const Elem*> elements_named(const Elem& e, std::string_view name) {
    std::vector<const Elem*> out;
    preorder(e, [&](const Elem& x) {
        if (x.name == name) out.push_back(&x);
        return true;
    });
    return out;
}

const Elem* first_option(const Elem& e, std::string_view n) {
    const Elem* found = nullptr;
    preorder(e, [&](const Elem& x) {
        if (is_option_named(x, n)) found = &x;
        // Returning false ends the walk at the first match, so a later option of the same name
        // cannot overwrite `found`.
        return found == nullptr;
    });
    return found;
}

std::optional<std::string> deep_option(const Elem& e, std::string_view n) {
    const Elem* opt = first_option(e, n);
    if (opt == nullptr) return std::nullopt;
    const std::string* v = attr(*opt, "value");
    if (v == nullptr) return std::nullopt;
    return *v;
}

std::optional<std::string> direct_option(const Elem& e, std::string_view n) {
    for (const Elem& c : e.children) {
        if (!is_option_named(c, n)) continue;
        const std::string* v = attr(c, "value");
        if (v == nullptr) return std::nullopt;
        return *v;
    }
    return std::nullopt;
}

std::vector<std::string> option_values(const Elem& e, std::string_view n) {
    std::vector<std::string> out;
    const Elem* opt = first_option(e, n);
    if (opt == nullptr) return out;
    // Walking child by child keeps document order: a list holding clean, then package, yields
    // {clean, package}.
    for (const Elem& child : opt->children) {
        preorder(child, [&](const Elem& x) {
            if (x.name == "option") {
                const std::string* v = attr(x, "value");
                if (v != nullptr && !v->empty()) out.push_back(*v);
            }
            return true;
        });
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> map_entries(const Elem& e, std::string_view n) {
    std::vector<std::pair<std::string, std::string>> out;
    const Elem* opt = first_option(e, n);
    if (opt == nullptr) return out;
    preorder(*opt, [&](const Elem& x) {
        if (x.name == "entry") {
            const std::string* k = attr(x, "key");
            const std::string* v = attr(x, "value");
            if (k != nullptr && v != nullptr) out.emplace_back(*k, *v);
        }
        return true;
    });
    return out;
}

}  // namespace quorvane_core::idea
