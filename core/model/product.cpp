#include "model/product.hpp"

#include <charconv>

#include "text/text.hpp"

namespace quorvane_core::model {

namespace {

// A piece counts only when it is all ASCII digits and fits 64 bits; from_chars
// (unlike strtoull) accepts no blanks or sign, and never throws.
uint64_t read_piece(std::string_view piece) {
    if (piece.empty()) return 0;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    if (ec != std::errc() || end != piece.data() + piece.size()) return 0;
    return v;
}

}  // namespace

std::tuple<uint64_t, uint64_t, uint64_t> semver_parts(std::string_view version) {
    std::string_view v = text::trim(version);
    while (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
    v = v.substr(0, v.find_first_of("-+"));
    uint64_t parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = v.find('.');
        parts[i] = read_piece(v.substr(0, dot));
        if (dot == std::string_view::npos) break;
        v.remove_prefix(dot + 1);
    }
    return {parts[0], parts[1], parts[2]};
}

}  // namespace quorvane_core::model
