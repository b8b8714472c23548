#include "model/rules.hpp"

#include <string>

#include "text/text.hpp"

namespace quorvane_core::model {

namespace {

constexpr std::string_view local_only_text = "健康检查只允许本机地址（localhost 或 127.0.0.1）";

bool has_line_break(std::string_view s) {
    return s.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos;
}

// Readiness is probed from this machine, so the address must name this
// machine and nothing else: the host must be a loopback name, and the
// authority must carry no user information (an "@" would make every URL
// client connect to the host after it instead).
Status check_local_address(std::string_view url) {
    std::string_view rest;
    if (url.starts_with("http://")) rest = url.substr(7);
    else if (url.starts_with("https://")) rest = url.substr(8);
    else return fail(Error::invalid("健康检查地址需要以 http:// 或 https:// 开头"));

    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return fail(Error::invalid(std::string(local_only_text)));

    std::string_view host;
    if (rest.starts_with("[")) {
        std::string_view inner = rest.substr(1);
        host = inner.substr(0, inner.find(']'));
    } else {
        host = rest.substr(0, rest.find_first_of("/?#:"));
    }
    if (host == "localhost" || host == "127.0.0.1") return {};
    if (host == "::1" && rest.starts_with("[")) return {};
    return fail(Error::invalid(std::string(local_only_text)));
}

}  // namespace

Result<ReadyMode> ReadyMode::parse(std::string_view mode, std::string_view url, bool spring_boot) {
    std::string_view m = text::trim(mode);
    if (m.empty() || m == "auto") return ReadyMode{spring_boot ? Kind::SpringLog : Kind::Process, {}};
    if (m == "spring-log") return ReadyMode{Kind::SpringLog, {}};
    if (m == "process") return ReadyMode{Kind::Process, {}};
    if (m != "http") return fail(Error::invalid("未知的就绪检测方式: " + std::string(m)));

    std::string_view u = text::trim(url);
    if (has_line_break(u)) return fail(Error::invalid("健康检查地址不能包含换行"));
    if (auto ok = check_local_address(u); !ok) return fail(ok.error());
    return ReadyMode{Kind::Http, std::string(u)};
}

std::string default_ready_mode() { return "auto"; }

OutputClass classify_output(std::string_view line) {
    // Every failure marker holds "FAIL" (output_markers): one search rules most lines out.
    if (line.find(output_markers[0]) != std::string_view::npos)
        for (std::string_view marker :
             {"APPLICATION FAILED TO START", "BUILD FAILURE", "BUILD FAILED", "FAILURE: Build failed"})
            if (line.find(marker) != std::string_view::npos) return OutputClass::StartFailure;
    // " seconds" contains " second", so one test covers both words.
    if (line.find(output_markers[1]) != std::string_view::npos && line.find(" second") != std::string_view::npos)
        return OutputClass::Started;
    return OutputClass::None;
}

Status reject_control_chars(std::string_view label, std::string_view text) {
    if (has_line_break(text)) return fail(Error::invalid(std::string(label) + "不能包含换行"));
    return {};
}

}  // namespace quorvane_core::model
