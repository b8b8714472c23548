// The application folder checks. The entry lists mirror the install rules
// (desktop/app.cmake) and the install script's own check.

#include "updater/app_folder.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <span>
#include <string_view>

#include "updater/package_room.hpp"

namespace quorvane_desktop_lib::updater {

namespace fs = std::filesystem;

namespace {

struct Allowed {
    std::string_view name;
    fs::file_type type;
};

// Entries of `dir` not in `allowed` (or of another kind, links included).
std::optional<fs::path> first_other(const fs::path& dir, std::span<const Allowed> allowed) {
    // An unreadable folder is returned as its own foreign entry, so the caller refuses instead of
    // taking it for empty.
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return dir;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return dir;
        const fs::path& p = it->path();
        // The link itself is examined, so a link named "bin" that leads to a folder does not pass
        // as a directory.
        fs::file_type type = fs::symlink_status(p, ec).type();
        bool ok = false;
        for (const Allowed& a : allowed) ok = ok || (p.filename() == a.name && type == a.type);
        if (!ok) return p;
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop as if all
    // entries had been seen; this check tells the two apart.
    if (ec) return dir;
    return std::nullopt;
}

// Creates and removes a private folder in `dir`.
bool can_create_in(const fs::path& dir) {
    // mkdtemp writes the generated name over the X's in place, so the same string then names the
    // folder to remove.
    std::string templ = (dir / ".quorvane-probe.XXXXXX").string();
    if (!::mkdtemp(templ.data())) return false;
    return ::rmdir(templ.c_str()) == 0;
}

}  // namespace

std::optional<fs::path> bundle_of(const fs::path& exe) {
    fs::path bin = exe.parent_path();
    if (bin.filename() != "bin") return std::nullopt;
    fs::path bundle = bin.parent_path();
    // "/bin/x" leads to "/" and a relative "bin/x" to an empty path; neither may be taken for a
    // folder to replace.
    if (bundle.empty() || bundle == bundle.root_path()) return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(bundle / "quorvane-bundle.json", ec)) return std::nullopt;
    return bundle;
}

std::optional<fs::path> foreign_entry(const fs::path& bundle) {
    using enum fs::file_type;
    static constexpr std::array<Allowed, 3> top = {
        {{"quorvane-bundle.json", regular}, {"bin", directory}, {"resources", directory}}};
    static constexpr std::array<Allowed, 1> bin = {{{"quorvane-desktop", regular}}};
    static constexpr std::array<Allowed, 1> resources = {{{"quorvane", regular}}};
    // Only extra entries are reported; a missing one is no reason to refuse. Once this passes,
    // "bin" and "resources" are real folders if they exist, and the checks below skip absent ones.
    if (auto other = first_other(bundle, top)) return other;
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(bundle / "bin", ec)))
        if (auto other = first_other(bundle / "bin", bin)) return other;
    if (fs::is_directory(fs::symlink_status(bundle / "resources", ec)))
        if (auto other = first_other(bundle / "resources", resources)) return other;
    return std::nullopt;
}

std::optional<fs::path> unmodifiable_folder(const fs::path& root) {
    struct stat st {};
    // Files, links and missing paths end the recursion here. lstat keeps it from following a link
    // out of the tree.
    if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    const bool own = st.st_uid == ::geteuid();
    // Removing an entry takes both write and search permission on the folder that holds it.
    if (!own && ::access(root.c_str(), W_OK | X_OK) != 0) return root;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    // A folder of the user's own that cannot be read is made readable first.
    if (ec) return own ? std::nullopt : std::optional<fs::path>(root);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return root;
        // Nested folders are checked even below a writable one, because each has to be emptied
        // before it can be removed.
        if (auto inner = unmodifiable_folder(it->path())) return inner;
    }
    if (ec) return root;
    return std::nullopt;
}

std::optional<std::string> replace_refusal(const fs::path& bundle, const fs::path& temp_dir,
                                           const fs::path& package) {
    if (foreign_entry(bundle)) return "应用目录中还有其他文件，无法原地更新：" + bundle.string();
    fs::path parent = bundle.parent_path();
    if (!can_create_in(parent)) return "无法写入应用目录所在的文件夹，无法原地更新：" + parent.string();
    if (!can_create_in(temp_dir)) return "临时目录不可写，无法原地更新：" + temp_dir.string();
    if (auto folder = unmodifiable_folder(bundle))
        return "应用目录中有无法修改的文件夹，无法原地更新：" + folder->string();
    // A leftover that does not exist passes, since lstat fails on it.
    for (const char* left : {".quorvane-previous", ".quorvane-update"})
        if (unmodifiable_folder(parent / left))
            return "无法删除上次更新留下的文件夹，无法原地更新：" + (parent / left).string();

    // The script copies the package into the temporary folder and unpacks it
    // there, then copies the unpacked folder beside the application folder.
    std::error_code ec;
    const uint64_t packed = fs::file_size(package, ec);
    // An unknown unpacked size counts as 0, so the room check then covers the package's copy
    // alone.
    const uint64_t unpacked = unpacked_size(package).value_or(0);
    struct stat temp_st {}, parent_st {};
    const bool one_disk = ::stat(temp_dir.c_str(), &temp_st) == 0 && ::stat(parent.c_str(), &parent_st) == 0 &&
                          temp_st.st_dev == parent_st.st_dev;
    const uint64_t in_temp = (ec ? 0 : packed) + unpacked;
    // Free space that cannot be determined is not a reason to refuse.
    auto short_of = [](const fs::path& dir, uint64_t need) {
        auto room = free_bytes(dir);
        return room && *room < need;
    };
    // A 100 MB package that unpacks to 300 MB needs 400 MB in the temporary folder and 300 MB
    // beside the application. If both are on one filesystem the needs add up, so 700 MB is asked
    // for here.
    if (short_of(temp_dir, one_disk ? in_temp + unpacked : in_temp))
        return "磁盘空间不足，无法安装更新：" + temp_dir.string();
    if (short_of(parent, unpacked)) return "磁盘空间不足，无法安装更新：" + parent.string();
    return std::nullopt;
}

}  // namespace quorvane_desktop_lib::updater
