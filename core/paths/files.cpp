/*
 * Reads regular files up to a byte limit and answers yes-or-no questions through stat, where a
 * failed stat counts as no. The reader opens first and then checks the type on the descriptor, so
 * the file it checked is the file it reads even if the path is replaced meanwhile.
 */
#include "paths/files.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/text.hpp"

namespace quorvane_core::paths {

std::optional<FileBytes> read_regular(const fs::path& p, std::size_t limit) {
    auto r = read_regular_or_errno(p, limit);
    if (!r) return std::nullopt;
    return std::move(*r);
}

bool out_of_resources(int err) { return err == EMFILE || err == ENFILE || err == ENOMEM; }

std::expected<FileBytes, int> read_regular_or_errno(const fs::path& p, std::size_t limit) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::unexpected(errno);
    struct stat st {};
    if (int rc = ::fstat(fd, &st); rc != 0 || !S_ISREG(st.st_mode)) {
        // errno is saved before close can change it. A successful fstat on something else, such as
        // a folder, gives 0.
        int err = rc != 0 ? errno : 0;
        ::close(fd);
        return std::unexpected(err);
    }
    FileBytes out;
    // One byte past the limit is enough to tell "full" from "over": a limit of 10 asks for 11.
    // no_limit is kept apart because adding 1 would wrap it to 0 and nothing would be read.
    const std::size_t want = limit == no_limit ? no_limit : limit + 1;
    char buf[65536];
    while (out.bytes.size() < want) {
        std::size_t chunk = std::min<std::size_t>(sizeof buf, want - out.bytes.size());
        ssize_t n = ::read(fd, buf, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return std::unexpected(err);
        }
        if (n == 0) break;
        out.bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (limit != no_limit && out.bytes.size() > limit) {
        out.bytes.resize(limit);
        out.over_limit = true;
    }
    return out;
}

bool present(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

bool is_file(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_dir(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool has_exec_bit(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

std::string path_text(const fs::path& p) { return text::utf8_lossy(p.native()); }

}  // namespace quorvane_core::paths
