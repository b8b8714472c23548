#include "argsplit/argsplit.hpp"

namespace quorvane_core::argsplit {

// Every delimiter is ASCII and never occurs inside a UTF-8 multi-byte
// sequence, so walking bytes splits exactly as walking scalar values would.
Result<std::vector<std::string>> split_args(std::string_view line) {
    std::vector<std::string> out;
    std::string current;
    bool started = false;
    char quote = 0;  // 0, '\'' or '"'
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quote == '\'') {
            if (c == '\'') quote = 0;
            else current += c;
        } else if (quote == '"') {
            if (c == '"') {
                quote = 0;
            } else if (c == '\\') {
                // The escaped character is kept whatever it is; a final
                // backslash leaves the quote open.
                if (i + 1 < line.size()) current += line[++i];
            } else {
                current += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (started) {
                out.push_back(std::move(current));
                current.clear();
                started = false;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            started = true;
        } else {
            // A backslash outside quotes is an ordinary character.
            current += c;
            started = true;
        }
    }
    if (quote != 0) return fail(Error::invalid("参数引号没有闭合"));
    if (started) out.push_back(std::move(current));
    return out;
}

// For people only: the result is not meant to be split or run again.
std::string quote_display(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string display_command(std::string_view program, const std::vector<std::string>& args) {
    std::string out = quote_display(program);
    for (const auto& a : args) {
        out += ' ';
        out += quote_display(a);
    }
    return out;
}

}  // namespace quorvane_core::argsplit
