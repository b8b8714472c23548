/*
 * Gathers Spring profile names from two sources: the active-profile setting in application files,
 * and the names of application-<profile> files in a folder tree. active_spring_profile tries fixed
 * paths in order and hands each file's text to the properties or the YAML reader, and both pass
 * the raw value through clean_profile_scalar. spring_profile_names walks the tree first, then
 * splits the active value at commas and keeps the pieces that are valid tokens. Parsing goes line
 * by line, and a callback stops a scan by returning true.
 */
#include "detect/spring_profiles.hpp"

#include <set>
#include <utility>

#include "paths/dir_entries.hpp"
#include "paths/files.hpp"
#include "text/text.hpp"

namespace quorvane_core::detect {

namespace {

// The order is the precedence: active_spring_profile stops at the first file that yields a value,
// so the resources folder beats the project folder. The ".properties" suffix also selects the
// reader.
constexpr std::string_view profile_files[] = {
    "src/main/resources/application.yml", "src/main/resources/application.yaml",
    "src/main/resources/application.properties", "application.yml",
    "application.yaml", "application.properties"};

constexpr std::string_view active_key = "spring.profiles.active";

bool ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Calls f(line) for each piece of text split at LF (a final empty piece included).
template <class F>
bool for_each_line(std::string_view text, F&& f) {
    std::size_t start = 0;
    while (true) {
        auto nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
        if (f(line)) return true;
        // Tested after the call, so text without a closing LF still delivers its last line; "a\n"
        // delivers "a" and then "".
        if (nl == std::string_view::npos) return false;
        start = nl + 1;
    }
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

// Prefix and extension match in any case, but the profile keeps its own spelling:
// "APPLICATION-Test.YAML" adds "Test".
void collect_profile_files(const fs::path& dir, std::set<std::string>& out) {
    for (const auto& entry : paths::dir_entries(dir)) {
        std::error_code sec;
        // symlink_status describes the link itself, so a link to a regular file is skipped.
        auto st = entry.symlink_status(sec);
        if (sec || !fs::is_regular_file(st)) continue;
        const std::string name = entry.path().filename().native();
        if (!text::is_valid_utf8(name)) continue;
        // The last dot decides the extension: "application-dev.yml.bak" ends in "bak" and is
        // passed over, while a profile may itself contain dots.
        auto dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        std::string ext = text::ascii_lower(std::string_view(name).substr(dot + 1));
        if (ext != "properties" && ext != "yaml" && ext != "yml") continue;
        std::string_view stem = std::string_view(name).substr(0, dot);
        constexpr std::string_view prefix = "application-";
        if (!text::ascii_istarts_with(stem, prefix) || stem.size() <= prefix.size()) continue;
        std::string_view profile = stem.substr(prefix.size());
        if (is_spring_profile_token(profile)) out.insert(std::string(profile));
    }
}

// Files count only in the starting folder, whatever its name, and in folders named exactly
// "config" or "resources". Other folders are still walked, since one of those may lie deeper. The
// start has depth 0 and depth 8 is the last one read.
void collect_profile_tree(const fs::path& dir, int depth, bool root, std::set<std::string>& out) {
    if (depth > 8) return;
    const std::string own = dir.filename().native();
    if (root || own == "config" || own == "resources") collect_profile_files(dir, out);
    for (const auto& entry : paths::dir_entries(dir)) {
        std::error_code sec;
        // Linked folders are never followed: a link can loop or leave the project.
        auto st = entry.symlink_status(sec);
        if (sec || !fs::is_directory(st)) continue;
        // The lossy name serves the comparisons only; the recursion uses the entry's own path, so
        // a folder whose name is not UTF-8 can still be opened.
        std::string name = text::utf8_lossy(entry.path().filename().native());
        if (name.starts_with('.')) continue;
        // Skipped folders match in any case, so "Build" is left out like "build", unlike the exact
        // match on "config" and "resources".
        std::string lower = text::ascii_lower(name);
        if (lower == "out" || lower == "dist" || lower == "build" || lower == "target" ||
            lower == "coverage" || lower == "node_modules")
            continue;
        collect_profile_tree(entry.path(), depth + 1, false, out);
    }
}

}  // namespace

// A token starts with an ASCII letter or digit, goes on with those or ".", "_", "-", and has no
// "..": "dev-1.eu_west" passes, "_x" and "a..b" do not.
bool is_spring_profile_token(std::string_view s) {
    if (s.empty() || !ascii_alnum(s.front())) return false;
    for (char c : s)
        if (!ascii_alnum(c) && c != '.' && c != '_' && c != '-') return false;
    return s.find("..") == std::string_view::npos;
}

// Each piece between commas must be a token once trimmed. An empty piece fails, so "dev," and ""
// are refused while " dev , local " is accepted.
bool is_spring_profile_list(std::string_view s) {
    std::size_t start = 0;
    while (true) {
        auto comma = s.find(',', start);
        auto piece = s.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (!is_spring_profile_token(text::trim(piece))) return false;
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

// The steps depend on their order: quotes or a trailing comment go first, then null words are
// tested, then a placeholder is replaced by its default. None means the value declares nothing.
std::optional<std::string> clean_profile_scalar(std::string_view raw) {
    std::string_view s = text::trim(raw);
    if (s.empty() || s == "|" || s == ">" || s == "|-" || s == ">-") return std::nullopt;
    // The size test keeps a lone quote from pairing with itself. Text inside quotes is neither
    // trimmed nor cut at " #".
    if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front()) {
        s = s.substr(1, s.size() - 2);
        if (s.empty()) return std::nullopt;
    } else if (auto hash = s.find(" #"); hash != std::string_view::npos) {
        // Only a "#" after a space starts a comment: "dev #c" becomes "dev", "dev#c" stays whole.
        s = text::trim(s.substr(0, hash));
        if (s.empty()) return std::nullopt;
    }
    // Runs after unquoting, so a quoted 'null' also counts as no value.
    if (s == "~" || text::ascii_iequals(s, "null")) return std::nullopt;
    if (text::char_count(s) > 2 && s.starts_with("${") && s.ends_with('}')) {
        // The 3 covers "${" and "}". The first colon splits name from default, so "${a:b:c}" gives
        // "b:c"; without a colon there is no default and no value.
        std::string_view inner = s.substr(2, s.size() - 3);
        auto colon = inner.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        s = text::trim(inner.substr(colon + 1));
        if (s.empty()) return std::nullopt;
    }
    return std::string(s);
}

std::optional<std::string> profile_from_properties(std::string_view text) {
    std::optional<std::string> result;
    for_each_line(text, [&](std::string_view raw) {
        std::string_view line = text::trim(raw);
        if (line.empty() || line.front() == '#' || line.front() == '!') return false;
        auto sep = line.find('=');
        if (sep == std::string_view::npos) sep = line.find(':');
        if (sep == std::string_view::npos) return false;
        // The key must match in exact case; other keys let the scan go on.
        if (text::trim(line.substr(0, sep)) != active_key) return false;
        // The key ends this file's reading even when its value cleans to nothing.
        result = clean_profile_scalar(line.substr(sep + 1));
        return true;
    });
    return result;
}

// Rebuilds dotted keys from indentation. For "spring:", "  profiles:", "    active: dev" the stack
// holds (0, spring) and (2, profiles) when the third line arrives, and the joined key equals
// active_key. A flat "spring.profiles.active: dev" matches with an empty stack.
std::optional<std::string> profile_from_yaml(std::string_view text) {
    // Open parent keys with their indents, strictly increasing because keys at the same or a
    // deeper indent are popped before a push.
    std::vector<std::pair<std::size_t, std::string>> stack;
    bool list_mode = false;
    std::size_t list_indent = 0;
    std::vector<std::string> items;
    std::optional<std::string> answer;

    for_each_line(text, [&](std::string_view line) {
        while (line.ends_with('\r')) line.remove_suffix(1);
        std::string_view t = text::trim(line);
        if (t.empty() || t.front() == '#') return false;
        // A new document starts with no parent keys, but items already collected are the answer.
        if (t == "---") {
            if (!items.empty()) {
                answer = join(items, ",");
                return true;
            }
            stack.clear();
            items.clear();
            list_mode = false;
            return false;
        }
        std::size_t indent = 0;
        for (char c : line) {
            if (c == ' ') indent += 1;
            else if (c == '\t') indent += 2;
            else break;
        }
        if (list_mode) {
            if (t.starts_with("- ") && indent > list_indent) {
                // An item that cleans to nothing is dropped without ending the list.
                if (auto item = clean_profile_scalar(text::trim(t.substr(2))))
                    items.push_back(std::move(*item));
                return false;
            }
            // The first line that is not an item closes a list that has items; with none
            // collected, the line is handled as an ordinary key below.
            if (!items.empty()) {
                answer = join(items, ",");
                return true;
            }
        }
        while (!stack.empty() && stack.back().first >= indent) stack.pop_back();
        auto colon = t.find(':');
        std::string_view key =
            colon == std::string_view::npos ? std::string_view() : text::trim(t.substr(0, colon));
        if (colon == std::string_view::npos || key.empty() || key.front() == '-') {
            list_mode = false;
            return false;
        }
        std::string_view value = text::trim(t.substr(colon + 1));
        std::string full;
        for (const auto& [_, k] : stack) full += k + ".";
        full += key;
        if (full == active_key) {
            if (value.empty()) {
                list_mode = true;
                list_indent = indent;
                return false;
            }
            // A value that cleans to nothing does not end the scan, so a later key can still
            // answer; profile_from_properties stops at its first match instead.
            if ((answer = clean_profile_scalar(value))) return true;
            list_mode = false;
            return false;
        }
        // Only a key without a value can be a parent of the lines below it.
        if (value.empty()) stack.emplace_back(indent, std::string(key));
        list_mode = false;
        return false;
    });
    if (answer) return answer;
    // A list that runs to the end of the text met no line to close it, so it is joined here.
    if (!items.empty()) return join(items, ",");
    return std::nullopt;
}

std::optional<std::string> active_spring_profile(const fs::path& folder) {
    for (auto rel : profile_files) {
        auto file = paths::read_regular(folder / rel, paths::no_limit);
        // An unreadable or non-UTF-8 file is passed over, and the later paths still get their
        // turn.
        if (!file || !text::is_valid_utf8(file->bytes)) continue;
        auto value = rel.ends_with(".properties") ? profile_from_properties(file->bytes)
                                                  : profile_from_yaml(file->bytes);
        if (value) return value;
    }
    return std::nullopt;
}

std::vector<std::string> spring_profile_names(const fs::path& folder) {
    std::set<std::string> names;
    collect_profile_tree(folder, 0, true, names);
    if (auto active = active_spring_profile(folder)) {
        std::string_view s = *active;
        std::size_t start = 0;
        while (true) {
            auto comma = s.find(',', start);
            auto piece = text::trim(s.substr(start, comma == std::string_view::npos ? comma : comma - start));
            // Pieces are judged one by one: "dev, extra ,bad name,[x]" adds "dev" and "extra" and
            // drops the rest.
            if (is_spring_profile_token(piece)) names.insert(std::string(piece));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    }
    // The set has already removed repeats and sorted the names by bytes.
    return {names.begin(), names.end()};
}

}  // namespace quorvane_core::detect
