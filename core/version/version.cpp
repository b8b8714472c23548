/*
 * Finds the version a project folder declares in its JSON and TOML manifests, and writes a new one
 * by replacing only the bytes of the value, so that layout, key order and comments survive. A
 * bounded UTF-8 read feeds a small scanner per format, which returns the value with its byte range
 * in the raw text. Writing starts from inspect: the labels it collects decide which files are
 * touched, and each new content is built and checked in memory before the first file is replaced.
 * A separate test judges by a script's name and command whether it packages the application.
 */
#include "version/version.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "paths/files.hpp"
#include "text/text.hpp"

namespace quorvane_core::version {

namespace {

// Scanners start after this mark but count offsets from the start of the text, so a splice leaves
// it in place.
constexpr std::string_view bom = "\xEF\xBB\xBF";

// Order matters: inspect walks from the top and reports the first version it finds. The label
// "package.json" is also compared by name, as the one file that is required and that can take an
// inserted member.
constexpr std::string_view json_manifests[] = {
    "package.json",
    "tauri.conf.json",
    "src-tauri/tauri.conf.json",
    "src-tauri/tauri.macos.conf.json",
    "src-tauri/tauri.windows.conf.json",
    "src-tauri/tauri.linux.conf.json",
};
// Read after the JSON manifests, so a version here is reported only when none of those gave one.
// apply picks the TOML rewrite by the "Cargo.toml" ending; a label with another ending would be
// handled as JSON.
constexpr std::string_view toml_manifests[] = {"Cargo.toml", "src-tauri/Cargo.toml"};

Error invalid_json(std::string_view label) {
    return Error::invalid(std::string(label) + " 不是有效的 JSON");
}

Result<std::string> read_utf8(const fs::path& path, std::string_view label) {
    auto file = paths::read_regular_or_errno(path, manifest_limit);
    // Running out of resources says nothing about the manifest itself, so it keeps the system's
    // error text instead of the general message below.
    if (!file && paths::out_of_resources(file.error()))
        return fail(Error::invalid("无法打开 " + std::string(label) + ": " + Error::io(file.error()).display()));
    if (!file) return fail(Error::invalid("无法读取 " + std::string(label)));
    if (file->over_limit) return fail(Error::invalid(std::string(label) + " 过大"));
    // The scanners compare single bytes. In valid UTF-8 no byte of a multi-byte character equals
    // an ASCII quote, brace or newline, so this check is what makes that sound.
    if (!text::is_valid_utf8(file->bytes))
        return fail(Error::invalid(std::string(label) + " 不是有效的 UTF-8"));
    return std::move(file->bytes);
}

// A string value and where its raw characters sit in the text.
struct Found {
    std::string value;
    std::size_t start = 0;  // first byte after the opening quote
    std::size_t end = 0;    // the closing quote
};

struct JsonString {
    Found found;
    std::size_t after = 0;  // position after the closing quote
};

// Writes at most three bytes, which covers everything up to U+FFFF; the caller passes four hex
// digits, so nothing larger arrives. U+540D becomes E5 90 8D.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `quote` must be the index of the opening quote. Decoding and measuring happen in one pass: value
// collects the decoded text while i stays a position in the raw text. Text that ends before the
// closing quote is an error.
Result<JsonString> read_json_string(std::string_view text, std::size_t quote, std::string_view label) {
    JsonString s;
    s.found.start = quote + 1;
    std::size_t i = quote + 1;
    while (true) {
        if (i >= text.size()) return fail(invalid_json(label));
        char c = text[i];
        if (c == '"') break;
        if (c != '\\') {
            s.found.value += c;
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) return fail(invalid_json(label));
        char e = text[i + 1];
        switch (e) {
            case '"': s.found.value += '"'; break;
            case '\\': s.found.value += '\\'; break;
            case '/': s.found.value += '/'; break;
            case 'b': s.found.value += '\b'; break;
            case 'f': s.found.value += '\f'; break;
            case 'n': s.found.value += '\n'; break;
            case 'r': s.found.value += '\r'; break;
            case 't': s.found.value += '\t'; break;
            case 'u': {
                // i stands on the backslash and the escape takes six bytes, so i + 6 may equal the
                // size; the next turn of the loop then reports the missing closing quote.
                if (i + 6 > text.size()) return fail(invalid_json(label));
                char32_t cp = 0;
                for (std::size_t k = i + 2; k < i + 6; ++k) {
                    int h = hex_value(text[k]);
                    if (h < 0) return fail(invalid_json(label));
                    cp = cp * 16 + static_cast<char32_t>(h);
                }
                // Each escape stands alone: half of a surrogate pair is not a character.
                if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
                append_utf8(s.found.value, cp);
                i += 6;
                // Continues the while loop, skipping the step of two bytes below that fits the
                // short escapes.
                continue;
            }
            default: return fail(invalid_json(label));
        }
        i += 2;
    }
    s.found.end = i;
    s.after = i + 1;
    return s;
}

bool json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first "version" member of the outermost object; nested ones never count.
Result<std::optional<Found>> find_top_level_string(std::string_view text, std::string_view label) {
    // Its depth tells the outermost object from nested ones, and the kind on the bottom tells an
    // object root from an array root, which has no members to search.
    std::vector<char> stack;  // 'o' object, 'a' array
    // Separates keys from string values: set after the outermost opening brace or a comma directly
    // inside that object, cleared once a key or colon is read. In {"name":"version"} the second
    // string comes after a colon and is not taken for a key.
    bool key_may_follow = false;
    std::size_t i = text.starts_with(bom) ? bom.size() : 0;
    auto outer_object = [&] { return stack.size() == 1 && stack.front() == 'o'; };
    while (i < text.size()) {
        char c = text[i];
        switch (c) {
            case '{':
                // Tested before the push, so a brace inside an array or another object does not
                // open a key position.
                key_may_follow = stack.empty();
                stack.push_back('o');
                break;
            case '[':
                stack.push_back('a');
                key_may_follow = false;
                break;
            case '}':
            case ']':
                if (stack.empty()) return fail(invalid_json(label));
                stack.pop_back();
                key_may_follow = false;
                break;
            case ',': key_may_follow = outer_object(); break;
            case ':': key_may_follow = false; break;
            case '"': {
                auto s = read_json_string(text, i, label);
                if (!s) return fail(s.error());
                const bool top_key = outer_object() && key_may_follow;
                if (top_key) key_may_follow = false;
                if (top_key && s->found.value == "version") {
                    std::size_t j = s->after;
                    while (j < text.size() && json_blank(text[j])) ++j;
                    if (j >= text.size() || text[j] != ':') return fail(invalid_json(label));
                    ++j;
                    while (j < text.size() && json_blank(text[j])) ++j;
                    // An error rather than "not found": with the latter, apply would insert a
                    // second version member into package.json.
                    if (j >= text.size() || text[j] != '"')
                        return fail(Error::invalid(std::string(label) + " 的 version 不是字符串"));
                    auto v = read_json_string(text, j, label);
                    if (!v) return fail(v.error());
                    // The rest of the text stays unread here; apply runs the full parser over the
                    // new content before it writes.
                    return std::optional<Found>(std::move(v->found));
                }
                // Jumps over the whole string, so braces, commas and colons inside it never reach
                // the switch.
                i = s->after;
                continue;
            }
            default: break;
        }
        ++i;
    }
    // Success without a version, which callers must keep apart from a failure.
    return std::optional<Found>();
}

// Each piece keeps its newline, so joining the pieces gives back the exact text, as rewrite_toml
// needs. "a\nb" gives "a\n" and "b"; "a\n" gives one piece, and empty text none.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        out.push_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

// Cuts only from the back, so an offset in the result is also valid in the full line.
std::string_view without_ending(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// The table a header line names ("[package]" → "package"); none for other lines.
std::optional<std::string_view> table_name(std::string_view body) {
    std::string_view t = text::trim(body);
    if (!t.starts_with('[')) return std::nullopt;
    auto close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The first ']' ends the name, so "[[bin]]" gives "[bin". That matches no version table, yet
    // still ends the table before it.
    std::string_view name = text::trim(t.substr(1, close - 1));
    if (name.empty()) return std::nullopt;
    return name;
}

// Whole names only: a version under [dependencies.x] or [package.metadata] belongs to something
// else.
bool version_table(std::string_view name) { return name == "package" || name == "workspace.package"; }

// `version = "x"` (or 'x') with the value's range inside the line.
std::optional<Found> version_assignment(std::string_view line) {
    // The indent width; later positions are relative to rest, and i is added back at the end. For
    // a line of two spaces and version = "1.2", i is 2, the opening quote is at 10 in rest and the
    // closing one at 14, giving start 13 and end 16.
    std::size_t i = line.size() - text::trim_start(line).size();
    std::string_view rest = line.substr(i);
    if (rest.empty() || rest.front() == '#') return std::nullopt;
    // A dotted key such as version.workspace = true takes the version from elsewhere and holds no
    // text to replace.
    if (!rest.starts_with("version") || rest.starts_with("version.")) return std::nullopt;
    auto eq = rest.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    // Only blanks may stand between the 7 bytes of "version" and the equals sign, which rules out
    // longer keys such as version-x.
    if (!text::trim(rest.substr(7, eq - 7)).empty()) return std::nullopt;
    std::string_view after_eq = rest.substr(eq + 1);
    std::size_t q = eq + 1 + (after_eq.size() - text::trim_start(after_eq).size());
    if (q >= rest.size() || (rest[q] != '"' && rest[q] != '\'')) return std::nullopt;
    // The value ends at the same kind of quote that opened it; backslash escapes are not
    // interpreted.
    auto close = rest.find(rest[q], q + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return Found{std::string(rest.substr(q + 1, close - q - 1)), i + q + 1, i + close};
}

std::optional<std::string> toml_version(std::string_view text) {
    // Unset until the first header, so keys above all tables are not considered.
    std::optional<std::string_view> table;
    for (auto piece : split_lines(text)) {
        std::string_view body = without_ending(piece);
        if (auto name = table_name(body)) {
            table = name;
            continue;
        }
        if (!table || !version_table(*table)) continue;
        if (auto a = version_assignment(body)) return a->value;
    }
    return std::nullopt;
}

// Changes every matching line in both version tables, while toml_version reports only the first.
// Other lines are copied byte for byte, so a file already at v comes out identical and apply skips
// it.
std::string rewrite_toml(std::string_view text, std::string_view v) {
    std::string out;
    out.reserve(text.size() + v.size());
    std::optional<std::string_view> table;
    for (auto piece : split_lines(text)) {
        std::string_view body = without_ending(piece);
        if (auto name = table_name(body)) {
            table = name;
        } else if (table && version_table(*table)) {
            if (auto a = version_assignment(body); a && a->value != v) {
                out += body.substr(0, a->start);
                out += v;
                out += piece.substr(a->end);  // the rest of the line and its own ending
                continue;
            }
        }
        out += piece;
    }
    return out;
}

// Called when the outermost object has no version; the new member goes first, so only the opening
// brace has to be located. {"name":"a"} becomes { "version": "1.2.3", "name":"a"}.
Result<std::string> insert_version(std::string_view text, std::string_view v) {
    const Error bad = Error::invalid("package.json 不是有效的 JSON");
    std::size_t i = text.starts_with(bom) ? bom.size() : 0;
    while (i < text.size() && json_blank(text[i])) ++i;
    if (i >= text.size() || text[i] != '{') return fail(bad);
    const std::size_t brace = i;
    std::size_t k = brace + 1;
    while (k < text.size() && json_blank(text[k])) ++k;
    if (k >= text.size()) return fail(bad);
    // v goes in without escaping because parse_version lets through only ASCII letters, digits,
    // dots, hyphens and plus signs.
    const std::string member = "\"version\": \"" + std::string(v) + "\"";
    std::string out(text.substr(0, brace + 1));
    // An empty object takes no comma after the member, since a trailing comma is not JSON.
    if (text[k] == '}') {
        bool multi_line = text.substr(brace + 1, k - brace - 1).find('\n') != std::string_view::npos;
        out += multi_line ? "\n  " + member + "\n" : " " + member + " ";
        out += text.substr(k);
    } else {
        // Still holds the blanks after the brace, so in the usual layout its own line break and
        // indent follow the inserted comma.
        std::string_view rest = text.substr(brace + 1);
        out += rest.find('\n') != std::string_view::npos ? "\n  " + member + "," : " " + member + ", ";
        out += rest;
    }
    return out;
}

bool parses_as_json(std::string_view text) {
    if (text.starts_with(bom)) text.remove_prefix(bom.size());
    // The parser skips one mark by itself; a second one is not JSON.
    if (text.starts_with(bom)) return false;
    // accept reports bad syntax through its result; any exception that still arises counts as not
    // JSON.
    try {
        return text::Json::accept(text.begin(), text.end());
    } catch (...) {
        return false;
    }
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            // A signal interrupted the call before any byte was written, so the same data is tried
            // again.
            if (errno == EINTR) continue;
            return false;
        }
        // write may take fewer bytes than offered; the loop goes on with the remainder.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Replaces the file a manifest path resolves to: a linked manifest keeps its
// link, the mode is kept, and a stale or planted temporary entry is never
// followed.
Status replace_file(const fs::path& target, std::string_view content, std::string_view label) {
    const Error cannot = Error::invalid("无法写入 " + std::string(label));
    // Resolves links and needs an existing file. Renaming onto the unresolved path would replace
    // the link itself.
    char* real = ::realpath(target.c_str(), nullptr);
    if (!real) return fail(cannot);
    std::string resolved(real);
    std::free(real);
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0) return fail(cannot);
    // Kept beside the target because rename works only within one file system.
    const std::string tmp = resolved + ".quorvane-tmp";
    ::unlink(tmp.c_str());
    // O_EXCL refuses an entry that appeared after the unlink, and 0600 keeps the content private
    // until the final mode is set.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(cannot);
    // fchmod ignores the umask, unlike the mode given to open. The mask drops the file type bits
    // and keeps the permissions with the setuid, setgid and sticky bits.
    bool ok = write_all(fd, content) && ::fchmod(fd, st.st_mode & 07777) == 0;
    // close stands first so that it runs even after a failed write; it can also report a write
    // error that came late.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(tmp.c_str());
        return fail(cannot);
    }
    // The switch is atomic: a reader opening the path gets either the old content or the new one,
    // whole.
    if (::rename(tmp.c_str(), resolved.c_str()) == 0) return {};
    // Renaming can fail where copying does not (some mounts): write in place.
    int out = ::open(resolved.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool copied = out >= 0 && write_all(out, content);
    if (out >= 0) copied = (::close(out) == 0) && copied;
    ::unlink(tmp.c_str());
    if (!copied) return fail(cannot);
    return {};
}

bool ends_with_json(std::string_view v) { return v.ends_with(".json"); }

bool digits_only(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    // Refusing the empty string makes "1..2" and a trailing dot fail.
    return !s.empty();
}

bool identifier_chars(std::string_view s) {
    for (char c : s) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return !s.empty();
}

// Calls ok on each part between dots; n dots make n + 1 parts. Empty input is one empty part, left
// for ok to refuse. count is set only when all parts pass.
template <class F>
bool all_dot_parts(std::string_view s, F&& ok, std::size_t* count = nullptr) {
    std::size_t n = 0, start = 0;
    while (true) {
        auto dot = s.find('.', start);
        auto part = s.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (!ok(part)) return false;
        ++n;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (count) *count = n;
    return true;
}

// A lone "0" passes, "01" does not.
bool no_leading_zero(std::string_view s) { return !(s.size() > 1 && s.front() == '0'); }

bool is_semver(std::string_view s) {
    std::string_view build, pre;
    // The flags tell "1.2.3-", whose empty tail must fail, from "1.2.3", which has no tail.
    bool has_build = false, has_pre = false;
    // The plus is cut off before looking for a dash, because build text may contain dashes:
    // 1.0.0+a-b has no pre-release. 9.8.7-rc.1+b2 splits into 9.8.7, rc.1 and b2.
    if (auto plus = s.find('+'); plus != std::string_view::npos) {
        build = s.substr(plus + 1);
        s = s.substr(0, plus);
        has_build = true;
    }
    if (auto dash = s.find('-'); dash != std::string_view::npos) {
        pre = s.substr(dash + 1);
        s = s.substr(0, dash);
        has_pre = true;
    }
    std::size_t parts = 0;
    if (!all_dot_parts(s, [](auto p) { return digits_only(p) && no_leading_zero(p); }, &parts) ||
        parts != 3)
        return false;
    // The leading zero rule holds only for purely numeric parts here: "01" fails and "0a" passes.
    // Build parts below may be "01".
    if (has_pre && !all_dot_parts(pre, [](auto p) {
            return identifier_chars(p) && (!digits_only(p) || no_leading_zero(p));
        }))
        return false;
    if (has_build && !all_dot_parts(build, identifier_chars)) return false;
    return true;
}

// Reduces a command word to the tool's name, for either kind of slash:
// ./node_modules/.bin/electron-builder.cmd becomes electron-builder.
std::string_view bin_name(std::string_view word) {
    if (auto slash = word.find_last_of("/\\"); slash != std::string_view::npos)
        word = word.substr(slash + 1);
    if (word.ends_with(".cmd") || word.ends_with(".exe")) word.remove_suffix(4);
    return word;
}

std::vector<std::string_view> split_ws(std::string_view s) {
    std::vector<std::string_view> words;
    // Asks trim_start at each position, so words split on the same Unicode white space that trim
    // removes.
    auto ws_at = [&](std::size_t pos) {
        std::string_view rest = s.substr(pos);
        return text::trim_start(rest).size() != rest.size();
    };
    std::size_t i = 0;
    while (i < s.size()) {
        std::string_view rest = s.substr(i);
        i += rest.size() - text::trim_start(rest).size();
        if (i >= s.size()) break;
        std::size_t start = i;
        while (i < s.size() && !ws_at(i)) ++i;
        words.push_back(s.substr(start, i - start));
    }
    return words;
}

}  // namespace

// Only package.json is required; other manifests may be absent, but one that exists and cannot be
// read or scanned fails the whole call. The result can list files with an empty version, when
// package.json has no version member.
Result<model::PackageVersion> inspect(const fs::path& folder) {
    model::PackageVersion pv;
    for (std::string_view label : json_manifests) {
        const bool main = label == "package.json";
        fs::path path = folder / label;
        if (!paths::is_file(path)) {
            if (main) return fail(Error::invalid("无法读取 package.json"));
            continue;
        }
        auto text = read_utf8(path, label);
        if (!text) return fail(text.error());
        auto found = find_top_level_string(*text, label);
        if (!found) return fail(found.error());
        if (!*found) {
            // package.json can take an inserted member; the others cannot.
            if (main) pv.files.emplace_back(label);
            continue;
        }
        const std::string& v = (*found)->value;
        // A path to another file (tauri's "../package.json") is a reference, not a version.
        if (v.find('/') != std::string::npos || v.find('\\') != std::string::npos || ends_with_json(v))
            continue;
        // The first non-empty version wins. Later files are listed even if theirs differs, so
        // apply brings them all to the same value.
        if (pv.version.empty()) pv.version = v;
        pv.files.emplace_back(label);
    }
    for (std::string_view label : toml_manifests) {
        fs::path path = folder / label;
        if (!paths::is_file(path)) continue;
        auto text = read_utf8(path, label);
        if (!text) return fail(text.error());
        // A Cargo.toml without its own version is left out, as nothing is inserted into TOML.
        if (auto v = toml_version(*text)) {
            if (pv.version.empty()) pv.version = *v;
            pv.files.emplace_back(label);
        }
    }
    return pv;
}

Result<std::string> parse_version(std::string_view input) {
    std::string_view t = text::trim(input);
    if (t.empty()) return fail(Error::invalid("请填写版本"));
    // Counted in characters and checked before the syntax, so overlong input gets its own message.
    if (text::char_count(t) > 64) return fail(Error::invalid("版本过长"));
    if (!is_semver(t)) return fail(Error::invalid("版本需要是 x.y.z，例如 1.2.3"));
    return std::string(t);
}

// Returns the labels of the files it changed; an empty list is a success and means that they
// already held this version.
Result<std::vector<std::string>> apply(const fs::path& folder, std::string_view version_text) {
    auto v = parse_version(version_text);
    if (!v) return fail(v.error());
    auto pv = inspect(folder);
    if (!pv) return fail(pv.error());
    if (pv->files.empty()) return fail(Error::invalid("没有可写入的版本字段"));

    struct Change {
        std::string label;
        std::string content;
    };
    std::vector<Change> changes;
    // Every new content is computed and checked before the first write.
    for (const auto& label : pv->files) {
        // Read again rather than kept from inspect; the offsets used below come from this same
        // text, so a splice always fits it.
        auto old = read_utf8(folder / label, label);
        if (!old) return fail(old.error());
        std::string next;
        if (label.ends_with("Cargo.toml")) {
            next = rewrite_toml(*old, *v);
        } else {
            auto found = find_top_level_string(*old, label);
            if (!found) return fail(found.error());
            if (*found) {
                const Found& f = **found;
                // Compares decoded values, so the same version spelled with escapes stays
                // untouched. Otherwise the raw bytes between the quotes are swapped and both
                // quotes kept.
                next = f.value == *v ? *old : old->substr(0, f.start) + *v + old->substr(f.end);
            } else if (label == "package.json") {
                auto inserted = insert_version(*old, *v);
                if (!inserted) return fail(inserted.error());
                next = std::move(*inserted);
            } else {
                next = *old;
            }
            // The scanner accepts text that is not strict JSON and stops at the version, so the
            // full parser decides here, even for content that did not change.
            if (!parses_as_json(next)) return fail(invalid_json(label));
        }
        if (next != *old) changes.push_back({label, std::move(next)});
    }

    std::vector<std::string> written;
    for (const auto& c : changes) {
        // Files are replaced in the order inspect listed them, and the first failure ends the
        // loop.
        if (auto ok = replace_file(folder / c.label, c.content, c.label); !ok) return fail(ok.error());
        written.push_back(c.label);
    }
    return written;
}

bool is_package_script(std::string_view name, std::string_view command) {
    for (std::string_view n : {"pack", "dist", "package", "release", "build"})
        if (name == n) return true;
    // "build" counts only as a whole name: build:css is not in this list, so its command decides.
    for (std::string_view p : {"pack:", "dist:", "package:", "release:"})
        if (name.starts_with(p)) return true;
    auto words = split_ws(command);
    for (auto& w : words) w = bin_name(w);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "electron-packager" || words[i] == "electron-builder") return true;
        if (i + 1 < words.size()) {
            // Both words must be neighbours: "npx tauri build" matches, "tauri --verbose build"
            // does not.
            auto a = words[i], b = words[i + 1];
            if ((a == "tauri" && b == "build") || (a == "electron-forge" && (b == "package" || b == "make")))
                return true;
        }
    }
    return false;
}

}  // namespace quorvane_core::version
