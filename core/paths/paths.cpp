#include "paths/paths.hpp"

#include "paths/files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/text.hpp"

namespace quorvane_core::paths {

namespace {

std::string shown(const fs::path& p) { return text::utf8_lossy(p.native()); }

std::string lookup_user_db_home() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE) buf.resize(buf.size() * 2);
    return found && found->pw_dir ? std::string(found->pw_dir) : std::string();
}

// Metadata that can be read, following links, as "exists" means here.
Error database_move_failed(int err) { return Error::invalid("无法迁移旧数据库：" + Error::io(err).display()); }

// The former database is moved with its journal files: committed changes
// still in "-wal" (after an unclean end of the former application) would be
// lost otherwise. Journals go first and the main file last, so a move cut
// short is finished by the next call, which runs while "quorvane.db" is absent.
// Two starts may race for it: a rename that fails because the other start
// has just made it counts as made.
Status move_former_database(const fs::path& dir) {
    auto move = [](const fs::path& from, const fs::path& to) -> Status {
        if (::rename(from.c_str(), to.c_str()) == 0) return {};
        int err = errno;
        if (err == ENOENT && present(to)) return {};
        return fail(database_move_failed(err));
    };
    const fs::path former = dir / former_db_file_name;
    const fs::path current = dir / db_file_name;
    if (!is_file(former) || present(current)) return {};
    for (const char* suffix : {"-wal", "-journal"}) {
        fs::path from = former.string() + suffix, to = current.string() + suffix;
        if (present(from) && !present(to))
            if (auto moved = move(from, to); !moved) return moved;
    }
    // The shared-memory index is rebuilt from the WAL; a stale one must not
    // be paired with the moved files.
    fs::path shm = former.string() + "-shm";
    if (::unlink(shm.c_str()) != 0 && errno != ENOENT) return fail(database_move_failed(errno));
    return move(former, current);
}

// Narrows an entry to `mode` through a descriptor, without following a link.
// Nothing when it is absent.
void narrow(const fs::path& p, mode_t mode) {
    int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) != mode) (void)::fchmod(fd, mode);
    ::close(fd);
}

// Logs hold whatever a service prints and the database the variables that
// are not secret: the folder is the user's alone. What an earlier release
// made under the usual umask is narrowed too.
void make_private(const fs::path& dir) {
    narrow(dir, 0700);
    for (std::string_view name : {"quorvane.db", "quorvane.db-wal", "quorvane.db-shm", "server.json", "update.log"})
        narrow(dir / name, 0600);
    narrow(dir / "logs", 0700);
    narrow(dir / "updates", 0700);
}

}  // namespace

DataDirEnv DataDirEnv::current() {
    DataDirEnv env;
    if (const char* x = std::getenv("XDG_DATA_HOME")) env.xdg_data_home = x;
    if (const char* h = std::getenv("HOME")) env.home = h;
    if (env.home.empty()) env.user_db_home = lookup_user_db_home();
    return env;
}

Result<fs::path> home_dir(const DataDirEnv& env) {
    const std::string& home = env.home.empty() ? env.user_db_home : env.home;
    if (home.empty()) return fail(Error::invalid("找不到用户主目录"));
    return fs::path(home);
}

Result<fs::path> data_base_dir(const DataDirEnv& env) {
    if (!env.xdg_data_home.empty() && env.xdg_data_home.front() == '/') return fs::path(env.xdg_data_home);
    auto home = home_dir(env);
    if (!home) return fail(Error::invalid("无法定位本机数据目录"));
    return *home / ".local" / "share";
}

Result<fs::path> app_dir(const DataDirEnv& env) {
    auto base = data_base_dir(env);
    if (!base) return fail(base.error());
    return *base / app_dir_name;
}

Result<fs::path> ensure_app_dir(const DataDirEnv& env) {
    auto base = data_base_dir(env);
    if (!base) return fail(base.error());
    fs::path dir = *base / app_dir_name;
    if (!present(dir)) {
        fs::path former = *base / former_app_dir_name;
        if (is_dir(former) && ::rename(former.c_str(), dir.c_str()) != 0) {
            // Two starts may race for the move: the one whose rename fails
            // because the other's has just been made goes on with the folder.
            int err = errno;
            if (!is_dir(dir)) return fail(Error::invalid("无法迁移旧数据目录：" + Error::io(err).display()));
        }
    }
    // Made 0700 at once: created with the umask's bits and narrowed after,
    // it would stand open for a moment.
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return fail(Error::io(ec));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(Error::io(errno));
    if (!is_dir(dir)) return fail(Error::io(ENOTDIR));
    make_private(dir);
    if (auto moved = move_former_database(dir); !moved) return fail(moved.error());
    return dir;
}

Result<fs::path> home_dir() { return home_dir(DataDirEnv::current()); }
Result<fs::path> app_dir() { return app_dir(DataDirEnv::current()); }
Result<fs::path> data_base_dir() { return data_base_dir(DataDirEnv::current()); }
Result<fs::path> ensure_app_dir() { return ensure_app_dir(DataDirEnv::current()); }

Status safe_id(std::string_view id) {
    if (id.size() != 32) return fail(Error::invalid("日志路径无效"));
    for (char c : id) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return fail(Error::invalid("日志路径无效"));
    }
    return {};
}

Result<fs::path> instance_log_path(const fs::path& logs, std::string_view project_id, std::string_view instance_id) {
    if (auto ok = safe_id(instance_id); !ok) return fail(ok.error());
    if (auto ok = safe_id(project_id); !ok) return fail(ok.error());
    return logs / std::string(project_id) / (std::string(instance_id) + ".log");
}

Result<fs::path> canonicalize_existing(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    if (ec) return fail(Error::invalid("路径不存在: " + shown(p)));
    return c;
}

Result<fs::path> ensure_inside(const fs::path& root, const fs::path& p) {
    auto r = canonicalize_existing(root);
    if (!r) return fail(r.error());
    auto c = canonicalize_existing(p);
    if (!c) return fail(c.error());
    // Whole components, not a text prefix: "/p/app" must not admit "/p/app2".
    auto [root_end, path_it] = std::mismatch(r->begin(), r->end(), c->begin(), c->end());
    if (root_end == r->end()) return *c;
    return fail(Error::invalid("路径必须位于项目目录内: " + shown(*c)));
}

}  // namespace quorvane_core::paths
