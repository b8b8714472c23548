/*
 * Turns untrusted text into a JSON value in three steps: a scan measures nesting before the parser
 * runs, a rewrite of negative zeros runs only if "-0" occurs somewhere, and then nlohmann parses.
 * Both scans track strings and escapes themselves, and neither checks syntax, which is left to the
 * parser. Its exceptions become error results here.
 */
#include "client/document.hpp"

namespace quorvane_core::client {

namespace {

bool ends_number(char c) {
    return c == ',' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Deepest nesting of arrays and objects outside strings; stops counting past
// the limit.
std::size_t nesting(std::string_view s) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (in_string) {
            // Skips the escaped character, so the quote in \" does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
            // The result is then max_json_depth + 1, enough for the caller's comparison.
            if (deepest > max_json_depth) break;
        } else if ((c == ']' || c == '}') && depth > 0) --depth;
    }
    return deepest;
}

}  // namespace

std::string fix_negative_zero(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool in_string = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        out += c;
        if (in_string) {
            if (c == '\\' && i + 1 < s.size()) out += s[++i];
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            // The '-' is already copied. An exponent such as 1e-0 is excluded by the character
            // before, and -0.5 or -01 by the one after the zero.
            in_string = true;
        } else if (c == '-' && (i == 0 || (s[i - 1] != 'e' && s[i - 1] != 'E')) && i + 1 < s.size() && s[i + 1] == '0' &&
                   (i + 2 == s.size() || ends_number(s[i + 2]))) {
            out += "0.0";
            ++i;
        }
    }
    return out;
}

Result<Json> parse_document(std::string_view text) {
    if (nesting(text) > max_json_depth)
        return fail(Error::json("nesting deeper than " + std::to_string(max_json_depth) + " levels"));
    try {
        // A cheap test that may also hit strings or -0.5; the rewrite leaves those as they are.
        bool has_minus_zero = text.find("-0") != std::string_view::npos;
        if (has_minus_zero) return Json::parse(fix_negative_zero(text));
        return Json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // The base class: a number like 1E400 is out_of_range, not parse_error.
        return fail(Error::json(e.what()));
    }
}

}  // namespace quorvane_core::client
