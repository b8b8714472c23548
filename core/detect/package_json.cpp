/*
 * Reads package.json into JSON, picks the usable scripts out of it and builds the first run
 * configurations of a Node project. read_package_json turns read and parse failures into user
 * messages; package_script_bodies passes those on and hands a good document to script_bodies_in.
 * initial_node_configs works separately, from a plain list of script names.
 */
#include "detect/package_json.hpp"

#include "paths/files.hpp"
#include "text/text.hpp"

namespace quorvane_core::detect {

namespace {

constexpr std::string_view bom = "\xEF\xBB\xBF";

// The length 3 is required: the set begins with a NUL, and a view made from the bare literal would
// be empty and match nothing.
bool has_line_break_or_nul(std::string_view s) {
    return s.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos;
}

}  // namespace

Result<text::Json> read_package_json(const fs::path& folder) {
    auto file = paths::read_regular_or_errno(folder / "package.json", package_json_limit);
    // Out of descriptors says nothing about the file: told as what it is.
    if (!file && paths::out_of_resources(file.error()))
        return fail(Error::invalid("无法打开 package.json: " + Error::io(file.error()).display()));
    if (!file) return fail(Error::invalid("无法读取 package.json"));
    // A cut-off manifest is refused before parsing, since its kept part could give a misleading
    // syntax error.
    if (file->over_limit) return fail(Error::invalid("package.json 过大"));
    std::string_view body = file->bytes;
    if (body.size() >= 3 && body.starts_with(bom)) body.remove_prefix(3);
    // The parser would silently skip a second mark; one is all a file may carry.
    if (body.starts_with(bom)) return fail(Error::invalid("package.json 不是有效的 JSON"));
    try {
        // Any valid JSON value is accepted here, even an array; script_bodies_in deals with
        // documents that are not objects.
        return text::Json::parse(body.begin(), body.end());
    } catch (...) {
        // Library texts (including number overflow) never reach users.
        return fail(Error::invalid("package.json 不是有效的 JSON"));
    }
}

Result<std::vector<ScriptEntry>> package_script_bodies(const fs::path& folder) {
    auto doc = read_package_json(folder);
    if (!doc) return fail(doc.error());
    return script_bodies_in(*doc);
}

std::vector<ScriptEntry> script_bodies_in(const text::Json& manifest) {
    std::vector<ScriptEntry> out;
    if (!manifest.is_object()) return out;
    auto it = manifest.find("scripts");
    if (it == manifest.end() || !it->is_object()) return out;
    for (const auto& [name, value] : it->items()) {
        // Unusable members are skipped one by one, so a bad script does not hide the good ones or
        // cause a failure.
        if (name.empty() || has_line_break_or_nul(name) || name.front() == '-') continue;
        if (!value.is_string()) continue;
        const auto& raw = value.get_ref<const std::string&>();
        std::string_view command = text::trim(raw);
        // Tested after trimming, so a command of blanks is dropped and what trim removes at the
        // ends does not count against it.
        if (command.empty() || has_line_break_or_nul(command)) continue;
        out.push_back({name, std::string(command)});
    }
    return out;
}

std::string brief_script_command(std::string_view command) {
    constexpr std::size_t max_chars = 240;
    // Counts characters, not bytes: 240 Chinese characters take 720 bytes and still pass
    // unchanged. A longer command ends up with 241, the mark included.
    if (text::char_count(command) <= max_chars) return std::string(command);
    std::string out(text::first_chars(command, max_chars));
    out += "\xE2\x80\xA6";  // …
    return out;
}

std::vector<model::RunConfig> initial_node_configs(std::string_view project_id,
                                                   const std::vector<std::string>& scripts) {
    struct Known {
        std::string_view script;
        std::string_view name;
    };
    // This order, not that of the manifest, sets the order of the configurations. Scripts "serve"
    // and "start" give start first, as the default, then serve.
    static constexpr Known known[] = {
        {"dev", "本地开发"}, {"start", "启动"}, {"serve", "服务"}, {"preview", "预览"}};
    auto present = [&](std::string_view s) {
        for (const auto& x : scripts)
            if (x == s) return true;
        return false;
    };
    std::vector<model::RunConfig> out;
    for (const auto& k : known) {
        if (!present(k.script)) continue;
        auto cfg = model::RunConfig::new_default(std::string(project_id), "");
        // Whatever script comes first is the everyday one.
        cfg.name = out.empty() ? "本地开发" : std::string(k.name);
        cfg.script = std::string(k.script);
        cfg.is_default = out.empty();
        out.push_back(std::move(cfg));
    }
    // With no known script the first one is taken, so "build" and "lint" give build. An empty list
    // still yields one default configuration, with an empty script.
    if (out.empty()) {
        auto cfg = model::RunConfig::new_default(std::string(project_id), "");
        cfg.name = "本地开发";
        cfg.script = scripts.empty() ? std::string() : scripts.front();
        cfg.is_default = true;
        out.push_back(std::move(cfg));
    }
    return out;
}

}  // namespace quorvane_core::detect
