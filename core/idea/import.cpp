/*
 * Turns a project's IDE files into a sorted list of run configurations, one of them the default.
 * The module map is read first because mapping a configuration needs it. Shared files are then
 * parsed and mapped; workspace.xml contributes configurations if they gave none, and otherwise
 * just the selection. Duplicate removal, sorting and the choice of the default follow in that
 * order, since the choice can fall back on list positions. A file that cannot be read or parsed
 * drops out as an empty optional, and the import goes on without it.
 */
#include "idea/import.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "paths/dir_entries.hpp"
#include "paths/files.hpp"
#include "idea/ide_text.hpp"
#include "idea/idea.hpp"
#include "idea/xml.hpp"
#include "text/text.hpp"

namespace quorvane_core::idea {

namespace {

bool is_run_manager(const Tag& tag) {
    if (tag.name != "component") return false;
    const std::string* name = first_attr(tag.attributes, "name");
    return name != nullptr && *name == "RunManager";
}

// A blank `selected` counts as none. parse_configurations then keeps looking in later RunManager
// components, whereas workspace_selection gives up at the first.
std::optional<std::string> selected_of(const Tag& tag) {
    const std::string* selected = first_attr(tag.attributes, "selected");
    if (selected == nullptr) return std::nullopt;
    std::string_view t = text::trim(*selected);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

void map_all(const std::vector<Elem>& elems, const fs::path& folder, model::BuildType kind,
             const ModuleMap& modules, const UserEnv& env, std::vector<Imported>& out) {
    for (const Elem& e : elems)
        if (auto m = map_config(e, folder, kind, modules, env)) out.push_back(std::move(*m));
}

}  // namespace

bool skip_config(const Attributes& attrs) {
    const std::string* def = first_attr(attrs, "default");
    const std::string* temporary = first_attr(attrs, "temporary");
    const std::string* name = first_attr(attrs, "name");
    // The flags are compared untrimmed, so default="true " does not skip a configuration, while a
    // name made of white space alone counts as missing.
    return (def && reads_true(*def)) || (temporary && reads_true(*temporary)) || name == nullptr ||
           text::trim(*name).empty();
}

std::optional<ParsedConfigs> parse_configurations(std::string_view text) {
    ParsedConfigs out;
    // The front is the configuration itself and the back the innermost element still open. This
    // stack and skip_depth are never in use together: skipping begins only while the stack is
    // empty, and nothing is pushed until it ends.
    std::vector<Elem> open;  // open elements of the configuration being built
    std::size_t skip_depth = 0;
    TagReader reader(text);
    for (;;) {
        XmlEvent ev = reader.next();
        switch (ev) {
            case XmlEvent::Start:
            case XmlEvent::Empty: {
                bool start = ev == XmlEvent::Start;
                if (skip_depth > 0) {
                    // An Empty element has no End event to match it, so counting it would leave
                    // the depth above zero and swallow what follows.
                    if (start) ++skip_depth;
                    break;
                }
                const Tag& tag = reader.tag();
                if (!out.selection && is_run_manager(tag)) out.selection = selected_of(tag);
                if (!open.empty()) {
                    Elem e;
                    e.name = tag.name;
                    e.attributes = tag.attributes;
                    if (start) open.push_back(std::move(e));
                    else open.back().children.push_back(std::move(e));
                    break;
                }
                if (tag.name != "configuration") break;
                if (skip_config(tag.attributes)) {
                    if (start) skip_depth = 1;
                    break;
                }
                Elem e;
                e.name = tag.name;
                e.attributes = tag.attributes;
                if (start) open.push_back(std::move(e));
                else out.configurations.push_back(std::move(e));
                break;
            }
            case XmlEvent::End:
                if (skip_depth > 0) {
                    --skip_depth;
                } else if (!open.empty()) {
                    Elem done = std::move(open.back());
                    open.pop_back();
                    // An element joins its parent once it is complete. For a configuration holding
                    // one option, the option's end attaches it to the configuration, whose own end
                    // empties the stack and files it as top-level.
                    if (open.empty()) out.configurations.push_back(std::move(done));
                    else open.back().children.push_back(std::move(done));
                }
                break;
            case XmlEvent::Eof:
                if (skip_depth > 0 || !open.empty()) return std::nullopt;
                return out;
            case XmlEvent::Error:
                return std::nullopt;
        }
    }
}

std::optional<std::string> workspace_selection(std::string_view text) {
    TagReader reader(text);
    for (;;) {
        switch (reader.next()) {
            case XmlEvent::Start:
            case XmlEvent::Empty:
                if (is_run_manager(reader.tag())) return selected_of(reader.tag());
                break;
            case XmlEvent::End:
                break;
            case XmlEvent::Eof:
            case XmlEvent::Error:
                return std::nullopt;
        }
    }
}

std::optional<Selection> parse_selection(std::string_view text_in) {
    std::string_view t = text::trim(text_in);
    if (t.empty()) return std::nullopt;
    auto dot = t.find('.');
    if (dot != std::string_view::npos) {
        // When nothing but white space follows the point, the whole text becomes the name: "Api. "
        // gives the name "Api." with no label.
        std::string_view name = text::trim(t.substr(dot + 1));
        if (!name.empty()) return Selection{std::string(text::trim(t.substr(0, dot))), std::string(name)};
    }
    return Selection{"", std::string(t)};
}

ModuleMap read_module_map(const fs::path& folder, const UserEnv& env) {
    ModuleMap map;
    auto modules_xml = read_text(folder / ".idea" / "modules.xml");
    if (!modules_xml) return map;
    for (const std::string& value : attr_values(*modules_xml, "module", "filepath")) {
        std::string expanded = expand_idea_path(value, folder, nullptr, env);
        // A remaining '$' means that some path variable was not resolved, so the entry names no
        // usable location.
        if (expanded.find('$') != std::string::npos) continue;
        fs::path file(std::string(text::trim(expanded)));
        // A name such as ".iml" has no extension under std::filesystem rules, so it is dropped
        // here and does not become a module called ".iml".
        if (!file.has_extension()) continue;
        std::string name = file.stem().string();
        if (name.empty() || !text::is_valid_utf8(name)) continue;
        fs::path dir = file.has_parent_path() ? file.parent_path() : folder;
        // The module's folder serves as the root until the first content url proves to be an
        // existing directory. `loc` goes into the expansion below, so its folder must be set
        // before that call.
        ModuleLoc loc{dir, dir};
        if (auto module_xml = read_text(file)) {
            auto urls = attr_values(*module_xml, "content", "url");
            if (!urls.empty()) {
                fs::path root(expand_idea_path(urls.front(), folder, &loc, env));
                if (paths::is_dir(root)) loc.root = root;
            }
        }
        // When two entries share a file stem, the later one replaces the earlier.
        map.insert_or_assign(std::move(name), std::move(loc));
    }
    return map;
}

void push_xml_files(const fs::path& dir, std::vector<fs::path>& out) {
    for (const auto& entry : paths::dir_entries(dir)) {
        const fs::path& p = entry.path();
        std::string ext = p.extension().string();
        // Four characters are the point plus "xml". A file called just ".xml" has an empty
        // extension and is left out.
        if (ext.size() == 4 && text::ascii_iequals(std::string_view(ext).substr(1), "xml") &&
            paths::is_file(p))
            out.push_back(p);
    }
}

void assign_default(std::vector<Imported>& list, const std::optional<Selection>& selection) {
    if (list.empty()) return;
    auto index_of = [&](auto pred) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (pred(list[i])) return i;
        return std::nullopt;
    };
    auto is_boot = [](const Imported& c) { return c.kind == ConfigKind::SpringBoot; };
    std::optional<std::size_t> chosen;
    if (selection) {
        chosen = index_of([&](const Imported& c) {
            return c.config.name == selection->name &&
                   (selection->label.empty() || c.label == selection->label);
        });
    }
    if (!chosen) chosen = index_of([](const Imported& c) { return c.selected; });
    // A lone Spring Boot configuration wins whatever its position; with several of them, the first
    // is taken further down, after the single-entry rule.
    if (!chosen && std::count_if(list.begin(), list.end(), is_boot) == 1) chosen = index_of(is_boot);
    if (!chosen && list.size() == 1) chosen = 0;
    if (!chosen) chosen = index_of(is_boot);
    if (!chosen) chosen = 0;
    // Writes the flag of every entry, so a value set earlier cannot leave a second default.
    for (std::size_t i = 0; i < list.size(); ++i) list[i].config.is_default = i == *chosen;
}

std::vector<model::RunConfig> import_run_configs(const fs::path& folder, model::BuildType kind,
                                                 const UserEnv& env) {
    // Node projects never take over a configuration; spare the reading.
    if (kind == model::BuildType::Node) return {};
    ModuleMap modules = read_module_map(folder, env);

    std::vector<fs::path> files;
    push_xml_files(folder / ".idea" / "runConfigurations", files);
    push_xml_files(folder / ".run", files);
    // Directory listings come in no fixed order. Sorting by path makes the result repeatable and
    // puts ".idea" files before ".run" files, which decides the survivor among duplicates.
    std::stable_sort(files.begin(), files.end());

    std::vector<Imported> found;
    for (const fs::path& f : files) {
        auto text = read_text(f);
        if (!text) continue;
        // A selection in these shared files is not the user's: it is ignored.
        if (auto parsed = parse_configurations(*text))
            map_all(parsed->configurations, folder, kind, modules, env, found);
    }

    std::optional<std::string> selection_text;
    if (auto workspace = read_text(folder / ".idea" / "workspace.xml")) {
        // The test is on mapped configurations, not on files: shared files whose contents all fail
        // to map still let the workspace supply its own.
        if (!found.empty()) {
            selection_text = workspace_selection(*workspace);
        } else if (auto parsed = parse_configurations(*workspace)) {
            map_all(parsed->configurations, folder, kind, modules, env, found);
            selection_text = parsed->selection;
        }
    }
    std::optional<Selection> selection;
    if (selection_text) selection = parse_selection(*selection_text);

    std::vector<Imported> list;
    std::set<std::pair<std::string, std::string>> seen;
    // The first of each label and name pair stays. Equal names under different labels are
    // distinct, so an Application and a Spring Boot "Api" both remain.
    for (Imported& c : found)
        if (seen.emplace(c.label, c.config.name).second) list.push_back(std::move(c));
    std::stable_sort(list.begin(), list.end(), [](const Imported& a, const Imported& b) {
        if (a.config.name != b.config.name) return a.config.name < b.config.name;
        return a.label < b.label;
    });
    // Must run before the configs are moved out below, because the label, kind and selected mark
    // it consults belong to Imported and are dropped there.
    assign_default(list, selection);

    std::vector<model::RunConfig> out;
    out.reserve(list.size());
    for (Imported& c : list) out.push_back(std::move(c.config));
    return out;
}

std::vector<model::RunConfig> import_run_configs(const fs::path& folder, model::BuildType kind) {
    return import_run_configs(folder, kind, UserEnv::from_process());
}

}  // namespace quorvane_core::idea
