#include "platform/platform.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/spawn.hpp"
#include "text/text.hpp"

namespace quorvane_core::platform {

namespace {

std::string shown(const fs::path& p) { return text::utf8_lossy(p.native()); }

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

Status run_file_manager(const std::vector<std::string>& argv, std::string_view failure_message) {
    if (argv.empty()) return fail(Error::invalid("无法打开文件管理器: " + Error::io(ENOENT).display()));
    SpawnOptions opts;
    opts.program = argv[0];
    opts.args.assign(argv.begin() + 1, argv.end());
    auto child = spawn(opts);
    if (!child) return fail(Error::invalid("无法打开文件管理器: " + child.error().display()));
    auto status = wait_child(child->pid);
    if (!status || status->code != 0) return fail(Error::invalid(std::string(failure_message)));
    return {};
}

// Linux has no portable "select this file" call, so the file's folder is
// opened instead. The argument is an absolute path handed over as one argv
// entry, never through a shell.
Status reveal_file(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return fail(Error::invalid("日志文件还不存在"));
    fs::path folder = fs::absolute(file, ec).parent_path();
    if (ec) folder = file.parent_path();
    return run_file_manager({"xdg-open", folder.string()}, "无法在文件管理器中显示日志文件");
}

Status open_directory(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return fail(Error::invalid("项目目录不存在"));
    // An absolute path can never be read as an option of the opener.
    fs::path absolute = fs::absolute(dir, ec);
    if (ec) absolute = dir;
    return run_file_manager({"xdg-open", absolute.string()}, "无法在文件管理器中打开项目目录");
}

std::optional<fs::path> java_in_home(const fs::path& java_home) {
    fs::path p = java_home / "bin" / "java";
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return p;
    return std::nullopt;
}

bool looks_like_java(const fs::path& p) {
    // The last real component: trailing "/" and "." components are dropped,
    // so "/x/java/" and "/x/java/." name "java". A ".." has no file name.
    std::string_view s = p.native();
    std::string_view name = s;
    std::string_view rest = s;
    while (!rest.empty()) {
        while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
        auto slash = rest.rfind('/');
        std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
        if (last == ".") {
            rest.remove_suffix(1);
            continue;
        }
        if (!last.empty() && last != ".." && text::is_valid_utf8(last)) name = last;
        break;
    }
    return ascii_iequal(name, "java") || ascii_iequal(name, "java.exe");
}

Result<int> open_private(const fs::path& p) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(Error::io(errno));
    struct stat st {};
    // Narrow a file that already existed with wider permissions, through the
    // descriptor so a swapped path cannot redirect the change.
    if (::fstat(fd, &st) != 0 || ::fchmod(fd, 0600) != 0) {
        int e = errno;
        ::close(fd);
        return fail(Error::io(e));
    }
    return fd;
}

Status ensure_launchable(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return fail(Error::io(errno));
    if ((st.st_mode & 0111) == 0) return fail(Error::invalid(shown(p) + " 没有可执行权限"));
    return {};
}

std::vector<std::string> script_candidates(std::string_view base) { return {std::string(base)}; }

Result<std::string> prepend_bin_to_path(const fs::path& folder, std::string_view current_path) {
    const std::string& dir = folder.native();
    if (dir.find(':') != std::string::npos) return fail(Error::invalid("无法组装 PATH"));
    std::string joined = dir;
    if (!current_path.empty()) {
        joined += ':';
        joined += current_path;
    }
    return text::utf8_lossy(joined);
}

}  // namespace quorvane_core::platform
