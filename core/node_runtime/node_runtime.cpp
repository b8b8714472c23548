/*
 * Turns a project folder into the bin folder of an installed Node, or into no choice, which leaves
 * the PATH in charge. The nearest usable version file supplies a request; without one, and with no
 * node on the PATH, the request is "default". Manager roots are then discovered from the
 * environment snapshot, and the request is followed through aliases down to a version number that
 * is matched against the install folders. Nothing is cached, so each call reads the disk again. A
 * request that fails becomes an error only when some managed install exists.
 */
#include "node_runtime/node_runtime.hpp"

#include <charconv>
#include <tuple>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "paths/dir_entries.hpp"
#include "paths/files.hpp"
#include "paths/paths.hpp"
#include "text/text.hpp"

namespace quorvane_core::node_runtime {

namespace {


// Applies to version files and alias files alike, in bytes.
constexpr std::size_t small_file_limit = 4096;
// Counts the starting folder too, so at most 31 ancestors are visited.
constexpr int max_search_folders = 32;
// Also ends alias cycles such as a -> b -> a, which the check for an alias naming itself does not
// catch.
constexpr int max_alias_hops = 8;

// The manager is a view, so it must refer to text that outlives the hit; the finders set it from
// string literals.
struct Hit {
    std::string label;
    fs::path bin_dir;
    std::string_view manager;
};

// A value that is blank after trimming counts as unset, as does one that is not UTF-8, so callers
// see only a non-empty path.
std::optional<fs::path> env_path(const HostEnv& env, const std::string& name) {
    auto it = env.vars.find(name);
    if (it == env.vars.end() || !text::is_valid_utf8(it->second)) return std::nullopt;
    std::string_view v = text::trim(it->second);
    if (v.empty()) return std::nullopt;
    return fs::path(std::string(v));
}

// Leaves out unchanged on failure.
bool parse_u64(std::string_view s, uint64_t& out) {
    auto v = text::parse_u64(s);
    if (v) out = *v;
    return v.has_value();
}

// Keeps empty pieces: "1..3" gives "1", "" and "3", and empty text gives one empty piece. Version
// parsing relies on this to refuse missing numbers. The pieces are views into s and must not
// outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        auto at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

bool has_version_subfolder(const fs::path& root) {
    for (const auto& entry : paths::dir_entries(root))
        if (paths::is_dir(entry.path()) && parse_install_name(text::utf8_lossy(entry.path().filename().native())))
            return true;
    return false;
}

// Compares by canonical path but stores the path as it was found, so a link and its target count
// once, under the spelling that came first. A path that cannot be made canonical is compared as
// written.
void add_unique(std::vector<fs::path>& list, std::vector<fs::path>& seen, const fs::path& found) {
    std::error_code ec;
    fs::path canon = fs::canonical(found, ec);
    if (ec) canon = found;
    for (const auto& s : seen)
        if (s == canon) return;
    seen.push_back(canon);
    list.push_back(found);
}

// Without a versions/node folder, the version folders are expected directly inside the root.
std::vector<Install> nvm_installs(const fs::path& root) {
    auto versions = root / "versions" / "node";
    return collect_installs(paths::is_dir(versions) ? versions : root);
}

// Separates "this version is missing" from "no manager in use". An install counts only if it has a
// node with an execute bit, so a root holding nothing but aliases gives false.
bool has_installs(const Roots& roots) {
    for (const auto& r : roots.nvm)
        if (!nvm_installs(r).empty()) return true;
    for (const auto& r : roots.fnm)
        if (!collect_installs(r / "node-versions").empty()) return true;
    return false;
}

// The exact spelling comes first, so an alias written in capitals wins over its lower-case
// namesake.
std::vector<std::string> spec_names(std::string_view request) {
    std::vector<std::string> out{std::string(request)};
    std::string lower = text::ascii_lower(request);
    if (lower != request) out.push_back(std::move(lower));
    return out;
}

// The pointers refer to the caller's list; the result is a copy.
std::optional<Install> newest(const std::vector<const Install*>& list) {
    const Install* best = nullptr;
    // The negated flag ranks a release above a pre-release with the same numbers: 21.0.0 beats
    // 21.0.0-rc.1, but 21.0.1-rc.1 beats both.
    auto key = [](const Install& i) { return std::tuple(i.major, i.minor, i.patch, !i.prerelease); };
    // >=: on a full tie the later install wins.
    for (const Install* i : list)
        if (!best || key(*i) >= key(*best)) best = i;
    if (!best) return std::nullopt;
    return *best;
}

// Compares only the parts given: "18" accepts 18.17.1 and 18.19.0 and takes the latter, while
// "18.17" accepts only the former. Words such as "lts" fail to parse and match nothing.
std::optional<Install> match_numeric(std::string_view request, const std::vector<Install>& installs) {
    std::string_view t = text::trim(request);
    if (!t.empty() && (t.front() == 'v' || t.front() == 'V')) t.remove_prefix(1);
    auto parts = split(t, '.');
    if (parts.size() > 3) return std::nullopt;
    uint64_t n[3] = {0, 0, 0};
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (!parse_u64(parts[i], n[i])) return std::nullopt;  // overflow matches nothing
    std::vector<const Install*> hits;
    for (const auto& in : installs) {
        if (in.major != n[0]) continue;
        if (parts.size() >= 2 && in.minor != n[1]) continue;
        if (parts.size() == 3 && in.patch != n[2]) continue;
        hits.push_back(&in);
    }
    return newest(hits);
}

std::optional<std::string> read_spec_file(const fs::path& p) {
    auto data = paths::read_regular(p, small_file_limit);
    if (!data || data->over_limit || !text::is_valid_utf8(data->bytes)) return std::nullopt;
    return first_spec_line(data->bytes);
}

// Tries an alias file first, then the words for the newest install, then a version number. The
// plausibility check must precede the path join: an absolute request would replace alias_dir, and
// ".." would climb out of it. Depth starts at 0 and may reach 8, so the request after the eighth
// hop is still served.
std::optional<Install> resolve_request(std::string_view request, const std::vector<Install>& installs,
                                       const fs::path& alias_dir, int depth) {
    if (depth > max_alias_hops || !is_plausible_spec(request)) return std::nullopt;
    for (const auto& name : spec_names(request)) {
        fs::path alias = alias_dir / name;
        if (!paths::is_file(alias)) continue;
        auto line = read_spec_file(alias);
        // An alias naming itself is passed over, and a chain that leads nowhere falls through, so
        // the request is still matched by its own text.
        if (line && is_plausible_spec(*line) && !text::ascii_iequals(*line, request)) {
            if (auto r = resolve_request(*line, installs, alias_dir, depth + 1)) return r;
        }
        break;  // only the first alias file present counts
    }
    std::string lower = text::ascii_lower(request);
    // Reached only when no alias of that name resolved. Pre-releases take part in this choice too.
    if (lower == "node" || lower == "stable" || lower == "latest" || lower == "current") {
        std::vector<const Install*> all;
        for (const auto& in : installs) all.push_back(&in);
        return newest(all);
    }
    return match_numeric(request, installs);
}

std::optional<Hit> find_in_nvm(const fs::path& root, std::string_view request) {
    auto r = resolve_request(request, nvm_installs(root), root / "alias", 0);
    if (!r) return std::nullopt;
    return Hit{r->label, r->bin_dir, "nvm"};
}

// An alias here may be a link to an install, so links are tried before the text aliases and
// version matching shared with nvm. The request is joined to a path unchecked in the loop, so
// callers must pass a plausible spec or a fixed word.
std::optional<Hit> find_in_fnm(const fs::path& root, std::string_view request) {
    for (const auto& name : spec_names(request)) {
        fs::path link = root / "aliases" / name;
        std::error_code ec;
        (void)fs::status(link, ec);  // metadata must be readable, links followed
        if (ec) continue;
        fs::path canon = fs::canonical(link, ec);
        if (ec || !paths::is_dir(canon)) continue;
        auto bin = node_bin_dir(canon);
        if (!bin) continue;
        std::string label = "node";
        // Climbs from the bin folder to the nearest version-named one: v20.11.0/installation/bin
        // passes "bin" and "installation" and yields v20.11.0. The label stays "node" if none is
        // found.
        for (fs::path d = *bin; !d.empty(); d = d.parent_path()) {
            std::string n = text::utf8_lossy(d.filename().native());
            if (parse_install_name(n)) {
                label = display_label(n);
                break;
            }
            // The root is its own parent, so without this check the climb would never end.
            if (d == d.parent_path()) break;
        }
        return Hit{label, *bin, "fnm"};
    }
    auto r = resolve_request(request, collect_installs(root / "node-versions"), root / "aliases", 0);
    if (!r) return std::nullopt;
    return Hit{r->label, r->bin_dir, "fnm"};
}

// Every nvm root is tried before any fnm root, so an older nvm match beats a newer fnm one.
std::optional<Hit> find_anywhere(const Roots& roots, std::string_view request) {
    for (const auto& r : roots.nvm)
        if (auto h = find_in_nvm(r, request)) return h;
    for (const auto& r : roots.fnm)
        if (auto h = find_in_fnm(r, request)) return h;
    return std::nullopt;
}

struct FoundSpec {
    std::string file;  // ".nvmrc" or ".node-version"
    std::string spec;  // empty for an oversized or non-UTF-8 file
};

// In each folder .nvmrc precedes .node-version, and both precede the parent's files. A file with
// only blanks and comments is passed over, but an oversized or non-UTF-8 one ends the search with
// an empty spec, which the caller treats as unrecognisable.
std::optional<FoundSpec> find_version_file(const fs::path& folder) {
    fs::path dir = folder;
    for (int visited = 0; visited < max_search_folders; ++visited) {
        for (std::string_view name : {".nvmrc", ".node-version"}) {
            fs::path p = dir / name;
            if (!paths::is_file(p)) continue;
            auto data = paths::read_regular(p, small_file_limit);
            if (!data) continue;
            if (data->over_limit || !text::is_valid_utf8(data->bytes))
                return FoundSpec{std::string(name), ""};
            if (auto spec = first_spec_line(data->bytes)) return FoundSpec{std::string(name), *spec};
        }
        fs::path parent = dir.parent_path();
        // A relative path ends in an empty parent, an absolute one at the root, which is its own
        // parent.
        if (parent.empty() || parent == dir) break;
        dir = parent;
    }
    return std::nullopt;
}

bool node_on_path(std::string_view path_text) {
    if (path_text.empty()) return false;
    for (auto entry : split(path_text, ':')) {
        // An empty entry would otherwise turn into a relative "node", looked up in the current
        // directory.
        if (entry.empty()) continue;
        fs::path node = fs::path(std::string(entry)) / "node";
        if (paths::is_file(node) && paths::has_exec_bit(node)) return true;
    }
    return false;
}

std::optional<fs::path> user_home(const std::map<std::string, std::string>& vars) {
    if (auto it = vars.find("HOME"); it != vars.end() && !it->second.empty())
        return fs::path(it->second);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // Backs the strings in pw, including pw_dir, so the path must be built before this goes out of
    // scope. An entry too large for it makes the call fail and yields no home.
    std::vector<char> buf(16384);
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir)
        return fs::path(found->pw_dir);
    return std::nullopt;
}

}  // namespace

HostEnv host_env_from_process() {
    HostEnv env;
    for (const char* name : {"NVM_DIR", "NVM_HOME", "FNM_DIR", "HOME", "XDG_DATA_HOME"})
        if (const char* v = std::getenv(name)) env.vars[name] = v;
    // Reads HOME from the variables captured above, so the loop has to run first.
    env.home = user_home(env.vars);
    if (auto base = paths::data_base_dir()) env.data_base = *base;
    return env;
}

// The order matters: the comment is cut before trimming, so "20.11.0  # pinned" loses its trailing
// blanks. Quotes go last and need not pair up; blanks inside them stay, and is_plausible_spec
// later refuses those.
std::optional<std::string> first_spec_line(std::string_view text) {
    for (auto line : split(text, '\n')) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = line.substr(0, line.find('#'));
        line = text::trim(line);
        while (!line.empty() && (line.front() == '\'' || line.front() == '"')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == '\'' || line.back() == '"')) line.remove_suffix(1);
        if (!line.empty()) return std::string(line);
    }
    return std::nullopt;
}

bool is_plausible_spec(std::string_view s) {
    if (s.empty() || s.size() > 80) return false;
    if (s.front() == '/' || s.front() == '\\') return false;
    if (s.find('\\') != std::string_view::npos || s.find("..") != std::string_view::npos) return false;
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '*' || c == '+' || c == '-' || c == '.' || c == '/' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<InstallName> parse_install_name(std::string_view name) {
    if (!name.empty() && (name.front() == 'v' || name.front() == 'V')) name.remove_prefix(1);
    InstallName out;
    auto dash = name.find('-');
    // A trailing dash is left in place, so "20.11.0-" fails on its last part "0-" instead of
    // passing as a release.
    if (dash != std::string_view::npos && dash + 1 != name.size()) {
        out.prerelease = true;
        name = name.substr(0, dash);
    }
    name = name.substr(0, name.find('+'));
    auto parts = split(name, '.');
    if (parts.size() != 3) return std::nullopt;
    if (!parse_u64(parts[0], out.major) || !parse_u64(parts[1], out.minor) ||
        !parse_u64(parts[2], out.patch))
        return std::nullopt;
    return out;
}

std::string display_label(std::string_view name) {
    if (!name.empty() && (name.front() == 'v' || name.front() == 'V')) return std::string(name);
    // Built by appending: GCC 12 misreads `"v" + std::string(name)` at -O2 and
    // above as a copy of unbounded size (-Wstringop-overflow).
    std::string label;
    label.reserve(name.size() + 1);
    label.push_back('v');
    label.append(name);
    return label;
}

// The first candidate that is a file with an execute bit wins, and its parent is returned: dir/bin
// for bin/node, but dir itself for a bare node.
std::optional<fs::path> node_bin_dir(const fs::path& dir) {
    for (const fs::path& rel : {fs::path("bin/node"), fs::path("node"),
                                fs::path("installation/bin/node"), fs::path("installation/node")}) {
        fs::path c = dir / rel;
        if (paths::is_file(c) && paths::has_exec_bit(c)) return c.parent_path();
    }
    return std::nullopt;
}

// Folders without a version name or a usable node are dropped silently. The order is that of the
// directory listing, which decides between full ties in newest.
std::vector<Install> collect_installs(const fs::path& dir) {
    std::vector<Install> out;
    for (const auto& entry : paths::dir_entries(dir)) {
        if (!paths::is_dir(entry.path())) continue;
        std::string name = text::utf8_lossy(entry.path().filename().native());
        auto parsed = parse_install_name(name);
        if (!parsed) continue;
        auto bin = node_bin_dir(entry.path());
        if (!bin) continue;
        out.push_back({display_label(name), *bin, parsed->major, parsed->minor, parsed->patch,
                       parsed->prerelease});
    }
    return out;
}

// The candidate order is the search order: variables first, then the usual folders. A folder must
// also hold something a manager would put there, so a stale variable adds no root.
Roots discover_roots(const HostEnv& env) {
    Roots roots;
    std::vector<fs::path> seen;
    std::vector<std::optional<fs::path>> nvm = {env_path(env, "NVM_DIR"), env_path(env, "NVM_HOME")};
    if (env.home) nvm.push_back(*env.home / ".nvm");
    if (env.data_base) nvm.push_back(*env.data_base / "nvm");
    for (const auto& c : nvm) {
        if (!c || !paths::is_dir(*c)) continue;
        if (paths::is_dir(*c / "versions" / "node") || paths::is_dir(*c / "alias") || has_version_subfolder(*c))
            add_unique(roots.nvm, seen, *c);
    }
    // Starting afresh lets one folder serve as both an nvm and an fnm root.
    seen.clear();
    std::vector<std::optional<fs::path>> fnm = {env_path(env, "FNM_DIR")};
    if (env.data_base) fnm.push_back(*env.data_base / "fnm");
    if (env.home) {
        // Often the same folder as the data base candidate above; add_unique then keeps one.
        fnm.push_back(*env.home / ".local" / "share" / "fnm");
        fnm.push_back(*env.home / ".fnm");
    }
    for (const auto& c : fnm) {
        if (!c || !paths::is_dir(*c)) continue;
        if (paths::is_dir(*c / "node-versions") || paths::is_dir(*c / "aliases")) add_unique(roots.fnm, seen, *c);
    }
    return roots;
}

Result<std::optional<ManagedNode>> resolve_managed_node(const fs::path& folder,
                                                        std::string_view path_text,
                                                        const HostEnv& env) {
    if (auto found = find_version_file(folder)) {
        // Checked before any root is read, so this word keeps the PATH's node even where installs
        // exist.
        if (text::ascii_iequals(found->spec, "system")) return std::nullopt;
        Roots roots = discover_roots(env);
        if (is_plausible_spec(found->spec)) {
            if (auto hit = find_anywhere(roots, found->spec))
                return ManagedNode{hit->bin_dir, "按 " + found->file + " 使用 " + std::string(hit->manager) +
                                                   " 的 Node " + hit->label};
            // With no managed installs the file is ignored, so a run on a machine without nvm or
            // fnm is not blocked by it.
            if (has_installs(roots))
                return fail(Error::invalid("按 " + found->file + " 需要 Node " + found->spec +
                    "，但 nvm 或 fnm 中没有匹配的版本。请先安装，或在启动配置里填写 Node 路径。"));
            return std::nullopt;
        }
        if (has_installs(roots))
            return fail(Error::invalid("无法识别 " + found->file + " 中的 Node 版本"));
        return std::nullopt;
    }
    // Only a project without a usable version file gets here, so a node on the PATH beats the
    // default alias but not a version file.
    if (node_on_path(path_text)) return std::nullopt;
    // "default" is neither a number nor one of the newest-install words, so it resolves only
    // through an alias.
    if (auto hit = find_anywhere(discover_roots(env), "default"))
        return ManagedNode{hit->bin_dir, "使用 " + std::string(hit->manager) + " 的默认 Node " + hit->label};
    return std::nullopt;
}

}  // namespace quorvane_core::node_runtime
