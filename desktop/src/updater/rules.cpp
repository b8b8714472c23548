// Pure rules of the release check and download.

#include "updater/rules.hpp"

#include <algorithm>

#include "model/product.hpp"

namespace quorvane_desktop_lib::updater {

namespace text = quorvane_core::text;

namespace {

// Taking an unsigned char puts the bytes of non-ASCII UTF-8 at 128 and above, outside these
// ranges.
bool name_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '-';
}

// Works byte by byte, so a multi-byte character vanishes whole: "日本.tar.gz" becomes ".tar.gz".
// Dots stay, separators go.
std::string keep_name_chars(std::string_view s) {
    std::string out;
    for (char c : s)
        if (name_char(static_cast<unsigned char>(c))) out += c;
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::strong_ordering compare_semver(std::string_view a, std::string_view b) {
    return quorvane_core::model::semver_parts(a) <=> quorvane_core::model::semver_parts(b);
}

std::string normalize_policy(std::string_view policy) {
    return ascii_lower(text::trim(policy)) == "force" ? "force" : "recommend";
}

// Expects a policy from normalize_policy and a minimum from blank_to_none; " FORCE " would not
// match here.
bool force_update(std::string_view policy, std::string_view running,
                  const std::optional<std::string>& min_supported) {
    if (policy == "force") return true;
    if (!min_supported) return false;
    // Strictly below: running 0.1.1 with minimum 0.1.1 is not forced.
    return compare_semver(running, *min_supported) < 0;
}

std::optional<std::string> blank_to_none(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    std::string_view t = text::trim(*s);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

std::optional<std::string> package_file_name(const std::optional<std::string>& raw,
                                             const UpdatePlatform& platform) {
    std::string_view name = raw ? std::string_view(*raw) : std::string_view();
    // Both separators cut on either platform, so "dir\pkg.dmg" gives "pkg.dmg".
    if (auto cut = name.find_last_of("/\\"); cut != std::string_view::npos)
        name = name.substr(cut + 1);
    std::string kept = keep_name_chars(name);
    // Tested after the filter, which can itself empty a name or bring a dot to the front.
    if (kept.empty() || kept.front() == '.') kept = platform.default_name;
    // Only a lowered copy is compared, so the kept name retains its case; the platform's suffix
    // must be lower case to match.
    if (!ascii_lower(kept).ends_with(platform.suffix)) return std::nullopt;
    return kept;
}

// Filters the version only; file_name is appended as given, so it should come from
// package_file_name.
std::string stored_name(std::string_view version, std::string_view file_name) {
    std::string v = keep_name_chars(version);
    if (v.empty()) v = "update";
    return v + "-" + std::string(file_name);
}

double transfer_percent(uint64_t received, uint64_t total) {
    if (total == 0) return 0.0;
    // Multiplying as double avoids uint64_t overflow; the cap turns 11 of 10 into 100.0.
    return std::min(100.0, static_cast<double>(received) * 100.0 / static_cast<double>(total));
}

uint64_t parse_content_length(std::string_view v) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!v.empty() && blank(v.front())) v.remove_prefix(1);
    while (!v.empty() && blank(v.back())) v.remove_suffix(1);
    if (v.starts_with('+')) v.remove_prefix(1);
    if (v.empty()) return 0;
    uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return 0;
        uint64_t d = static_cast<uint64_t>(c - '0');
        // Checked before multiplying, as unsigned arithmetic would wrap silently. After
        // 1844674407370955161 a final 5 still fits (UINT64_MAX), a 6 returns 0.
        if (n > (UINT64_MAX - d) / 10) return 0;
        n = n * 10 + d;
    }
    return n;
}

std::string request_failure_text(std::string_view action, const FetchResult& failure) {
    // A status below 400 gets the network text, like a failure without a response.
    if (failure.kind == FetchResult::HttpStatus && failure.http_code >= 400)
        return std::string(action) + "失败（HTTP " + std::to_string(failure.http_code) + "）";
    return "网络异常，无法" + std::string(action) + "，请稍后重试";
}

bool focus_gate_passes(std::chrono::steady_clock::duration elapsed, int64_t gate_s) {
    // The cast drops the fraction: 44.999 s counts as 44, which is not above 45 - 1, while 45 s
    // passes.
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() > gate_s - 1;
}

}  // namespace quorvane_desktop_lib::updater
