/*
 * Builds the "run <script>" command of a Node project and puts the chosen node's folder first on
 * the child's PATH. A configured Node path wins; without one a managed runtime is looked up, and
 * if none is returned PATH stays as it was. Node is settled before the script is checked, so a bad
 * Node path is reported ahead of an unknown script. By then env may already carry the new PATH, so
 * a caller should not reuse it after a failure.
 */
#include "launch/node_command.hpp"

#include <sys/stat.h>

#include "argsplit/argsplit.hpp"
#include "detect/detection.hpp"
#include "paths/files.hpp"
#include "detect/package_json.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"

namespace quorvane_core::launch {


namespace {

// The node file a configured Node path names: the file itself, or the first
// regular-file candidate inside the folder.
Result<fs::path> configured_node(std::string_view written) {
    fs::path p{std::string(written)};
    const std::string not_found = "Node 路径无效，未找到 node：" + std::string(written);
    if (paths::is_file(p)) {
        std::string name = p.filename().native();
        // Case is ignored, so "Node" passes, but the whole name has to match: "nodejs" is refused.
        if (!text::ascii_iequals(name, "node") && !text::ascii_iequals(name, "node.exe"))
            return fail(Error::invalid("Node 路径需要指向 node 可执行文件，或包含它的目录"));
        if (auto ok = platform::ensure_launchable(p); !ok) return fail(ok.error());
        return p;
    }
    if (!paths::is_dir(p)) return fail(Error::invalid(not_found));
    // bin comes first, so for an installation's root folder bin/node is chosen over a node lying
    // beside it.
    for (const char* rel : {"bin/node", "bin/node.exe", "node", "node.exe"}) {
        fs::path c = p / rel;
        if (!paths::is_file(c)) continue;
        // The first file decides; a later candidate is not tried.
        if (auto ok = platform::ensure_launchable(c); !ok) return fail(ok.error());
        return c;
    }
    return fail(Error::invalid(not_found));
}

}  // namespace

Result<NodeInvocation> node_invocation(const fs::path& folder, std::string_view script,
                                       std::string_view extra_args, std::string_view node_path,
                                       EnvList& env, std::string_view app_path,
                                       const node_runtime::HostEnv& host) {
    // The configuration's own PATH replaces the application's as the base; the two are not merged.
    std::string base = env_value(env, "PATH").value_or(std::string(app_path));
    NodeInvocation inv;
    if (auto written = text::trim(node_path); !written.empty()) {
        auto node = configured_node(written);
        if (!node) return fail(node.error());
        // The folder as written: a linked node keeps the link's folder.
        auto path = platform::prepend_bin_to_path(node->parent_path(), base);
        if (!path) return fail(path.error());
        upsert_env(env, "PATH", std::move(*path));
    } else {
        auto managed = node_runtime::resolve_managed_node(folder, base, host);
        if (!managed) return fail(managed.error());
        // A successful lookup may still hold no runtime, in which case env is left alone and no
        // note is set.
        if (*managed) {
            auto path = platform::prepend_bin_to_path((*managed)->bin_dir, base);
            if (!path) return fail(path.error());
            upsert_env(env, "PATH", std::move(*path));
            inv.node_note = (*managed)->note;
        }
    }

    if (script.empty()) return fail(Error::invalid("请在启动配置里选择 package.json 中的脚本"));
    auto scripts = detect::package_script_bodies(folder);
    if (!scripts) return fail(scripts.error());
    bool known = false;
    // The match is exact, including case: "Dev" does not find "dev".
    for (const auto& s : *scripts) known = known || s.name == script;
    if (!known)
        return fail(Error::invalid("脚本 " + std::string(script) + " 不在 package.json 的 scripts 中"));

    inv.program = detect::package_manager(folder);
    inv.args = {"run", std::string(script)};
    auto extra = argsplit::split_args(extra_args);
    if (!extra) return fail(extra.error());
    // Blank extra text splits into nothing and adds no "--". "--port 3000" gives run dev -- --port
    // 3000.
    if (!extra->empty()) {
        inv.args.push_back("--");
        inv.args.insert(inv.args.end(), extra->begin(), extra->end());
    }
    return inv;
}

}  // namespace quorvane_core::launch
