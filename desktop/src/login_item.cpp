#include "login_item.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "app_handle.hpp"
#include "paths/paths.hpp"
#include "text/text.hpp"

namespace quorvane_desktop_lib {

namespace fs = std::filesystem;
using quorvane_core::Error;
using quorvane_core::fail;
using quorvane_core::Result;
using quorvane_core::Status;

namespace {

// A desktop-entry Exec argument: double-quoted, with the four characters the
// format reserves inside quotes escaped by a backslash and "%" doubled; then
// every backslash doubled again, as the key file stores a value.
std::string quote_exec_arg(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '`' || c == '$') out += "\\\\";
        if (c == '\\') out += "\\\\\\";
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

// The key file's escapes of a value: \s, \n, \t, \r and \\.
std::string unescape_value(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        char c = v[++i];
        out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// Only an absolute path names one program; a link to this program is this
// program.
bool names_same_program(const fs::path& program, const fs::path& exe) {
    if (!program.is_absolute()) return false;
    if (program == exe) return true;
    std::error_code ec;
    return fs::equivalent(program, exe, ec) && !ec;
}

}  // namespace

std::optional<std::string> exec_program(std::string_view exec_value) {
    std::string v = unescape_value(exec_value);
    std::string out;
    size_t i = 0;
    if (v.starts_with('"')) {
        // Inside quotes a backslash takes the next character as it is.
        for (i = 1; i < v.size() && v[i] != '"'; ++i) {
            if (v[i] == '\\' && i + 1 < v.size()) ++i;
            out += v[i];
        }
        if (i == v.size()) return std::nullopt;  // unterminated
    } else {
        for (; i < v.size() && v[i] != ' ' && v[i] != '\t'; ++i) out += v[i];
    }
    // "%%" is a plain "%" in the program's name.
    std::string name;
    for (size_t k = 0; k < out.size(); ++k) {
        name += out[k];
        if (out[k] == '%' && k + 1 < out.size() && out[k + 1] == '%') ++k;
    }
    if (name.empty()) return std::nullopt;
    return name;
}

Result<fs::path> config_home() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') return fs::path(x);
    auto home = quorvane_core::paths::home_dir();
    if (!home) return fail(home.error());
    return *home / ".config";
}

std::string login_item_text(const fs::path& exe) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quorvane\n"
           "Comment=Quorvane 桌面应用\n"
           "Exec=" + quote_exec_arg(exe.string()) + " --autostart\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

LoginItem::LoginItem(fs::path autostart_dir, fs::path exe)
    : dir_(std::move(autostart_dir)), file_(dir_ / "Quorvane.desktop"), exe_(std::move(exe)) {}

Result<LoginItem> LoginItem::for_current_user() {
    auto base = config_home();
    if (!base) return fail(base.error());
    auto exe = current_exe();
    if (!exe) return fail(Error::io(ENOENT));
    std::error_code ec;
    fs::path real = fs::canonical(*exe, ec);
    return LoginItem(*base / "autostart", ec ? *exe : real);
}

bool LoginItem::is_enabled() const {
    std::ifstream in(file_);
    if (!in) return false;
    std::string line;
    bool in_main = false;
    std::optional<std::string> exec;
    // The session skips an entry that is Hidden, and GNOME's session also one
    // whose X-GNOME-Autostart-enabled is false; both read as a login item
    // that is off. Booleans as GLib's key files read them.
    while (std::getline(in, line)) {
        std::string_view l = quorvane_core::text::trim(line);
        if (l.starts_with("[")) {
            in_main = l == "[Desktop Entry]";
            continue;
        }
        auto eq = l.find('=');
        if (!in_main || eq == std::string_view::npos) continue;
        std::string_view key = quorvane_core::text::trim(l.substr(0, eq));
        std::string_view value = quorvane_core::text::trim(l.substr(eq + 1));
        if (key == "Hidden" && (value == "true" || value == "1")) return false;
        if (key == "X-GNOME-Autostart-enabled" && (value == "false" || value == "0")) return false;
        if (key == "Exec") exec = std::string(value);  // the last one counts, as for GLib
    }
    // An entry that starts another copy (one left by a build in a checkout,
    // or one long removed) is not this program's: it reads as off, and
    // switching it on writes this program's entry over it.
    auto program = exec ? exec_program(*exec) : std::nullopt;
    return program && names_same_program(*program, exe_);
}

Status LoginItem::enable() const {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec) return fail(Error::io(ec));
    // Written beside the entry and renamed over it, so a session that reads
    // it at that moment never sees half an entry.
    fs::path tmp = file_;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(Error::io(errno));
    std::string body = login_item_text(exe_);
    std::string_view rest = body;
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail(Error::io(e));
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }
    if (::close(fd) != 0 || ::rename(tmp.c_str(), file_.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(Error::io(e));
    }
    return {};
}

Status LoginItem::disable() const {
    if (::unlink(file_.c_str()) != 0 && errno != ENOENT) return fail(Error::io(errno));
    return {};
}

}  // namespace quorvane_desktop_lib
