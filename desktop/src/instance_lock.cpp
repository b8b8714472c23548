/*
 * Keeps a data folder to one holder by an flock on a file in it, and uses that file's first line
 * to tell others the holder's state and pid. Readers take the line without locking, so the parser
 * must cope with whatever a write in progress leaves. A lock is got by opening the file or by
 * adopting an inherited descriptor; only an object whose outcome is Taken can write the mark.
 */
#include "instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ostream>
#include <string>

namespace quorvane_desktop_lib {

namespace {

int flock_now(int fd) {
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc;
}

// Accepts only a string that is a number from end to end: "42x", an empty string and an
// overflowing value all give nullopt. A minus sign parses, so callers check the range.
std::optional<long long> decimal(std::string_view s) {
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

}  // namespace

// These words are the file's format: write_mark writes them and parse_lock_mark compares against
// them.
std::string_view lock_state_name(LockState s) {
    switch (s) {
        case LockState::Starting: return "starting";
        case LockState::Running: return "running";
        case LockState::Stopping: return "stopping";
        case LockState::Installing: return "installing";
    }
    return "running";
}

// "stopping 4242\n" splits at the space (8) and the newline (13) into Stopping and 4242. Anything
// malformed gives the default mark, and bytes after the first newline are ignored.
LockMark parse_lock_mark(std::string_view text) {
    size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return {};  // torn: the line is not whole
    std::string_view line = text.substr(0, nl);
    size_t sp = line.find(' ');
    if (sp == std::string_view::npos) return {};
    auto pid = decimal(line.substr(sp + 1));
    // Checked before the cast to pid_t, which could otherwise turn 4294967297 into 1.
    if (!pid || *pid <= 0 || *pid > 0x7fffffff) return {};
    for (LockState s : {LockState::Starting, LockState::Running, LockState::Stopping, LockState::Installing})
        if (line.substr(0, sp) == lock_state_name(s)) return {s, static_cast<pid_t>(*pid)};
    return {};
}

InstanceLock InstanceLock::take(const std::filesystem::path& dir) {
    std::filesystem::path file = dir / instance_lock_name;
    // No O_TRUNC: a start that then fails to get the lock must not wipe the holder's mark.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) return InstanceLock(Outcome::Failed, errno, -1);
    if (flock_now(fd) == 0) return InstanceLock(Outcome::Taken, 0, fd);
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return InstanceLock(Outcome::HeldElse, 0, -1);
    return InstanceLock(Outcome::Failed, err, -1);
}

InstanceLock InstanceLock::adopt(const std::filesystem::path& dir, int fd) {
    struct stat handed {}, file {};
    std::filesystem::path path = dir / instance_lock_name;
    if (fd < 0 || ::fstat(fd, &handed) != 0) return InstanceLock(Outcome::Failed, EBADF, -1);
    // Device and inode must match, so a stray descriptor is refused, and left open because it
    // belongs to something else.
    if (::lstat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode) || handed.st_dev != file.st_dev ||
        handed.st_ino != file.st_ino)
        return InstanceLock(Outcome::Failed, EINVAL, -1);
    int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) return InstanceLock(Outcome::Failed, errno, -1);
    // An flock belongs to the open file description, so this succeeds at once when the inherited
    // descriptor already holds it.
    if (flock_now(fd) == 0) return InstanceLock(Outcome::Taken, 0, fd);
    // A description of our lock file that does not hold the lock: nothing
    // to keep it for.
    int err = errno;
    ::close(fd);
    return InstanceLock(Outcome::Failed, err, -1);
}

LockMark InstanceLock::read_mark(const std::filesystem::path& dir) {
    std::filesystem::path file = dir / instance_lock_name;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) return {};
    // The longest valid line, "installing 2147483647\n", takes 22 bytes.
    char buf[64];
    ssize_t n;
    do n = ::pread(fd, buf, sizeof buf, 0);
    while (n < 0 && errno == EINTR);
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    ::close(fd);
    LockMark mark = n > 0 ? parse_lock_mark(std::string_view(buf, static_cast<size_t>(n))) : LockMark{};
    if (stated)
        mark.written = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    return mark;
}

// Rewriting the same state still moves the file's modification time, which claim_instance counts
// as progress.
bool InstanceLock::write_mark(LockState s) const {
    if (outcome_ != Outcome::Taken || fd_ < 0) return false;
    std::string line = std::string(lock_state_name(s)) + " " + std::to_string(::getpid()) + "\n";
    ssize_t n;
    // Written before truncating, so the file is never emptied: "running 77\n" over "installing
    // 4242\n" briefly leaves "running 77\n4242\n", which still parses.
    do n = ::pwrite(fd_, line.data(), line.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(line.size())) return false;
    int rc;
    do rc = ::ftruncate(fd_, static_cast<off_t>(line.size()));
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

InstanceLock::~InstanceLock() {
    // The lock itself lasts until every duplicate of the descriptor is closed.
    if (fd_ >= 0) ::close(fd_);
}

std::ostream& operator<<(std::ostream& os, InstanceLock::Outcome o) {
    switch (o) {
        case InstanceLock::Outcome::Taken: return os << "Taken";
        case InstanceLock::Outcome::HeldElse: return os << "HeldElse";
        case InstanceLock::Outcome::Failed: return os << "Failed";
    }
    return os << "Outcome(" << static_cast<int>(o) << ")";
}

std::ostream& operator<<(std::ostream& os, LockState s) { return os << lock_state_name(s); }

std::optional<int> take_handed_lock_fd() {
    const char* v = std::getenv(handed_lock_variable);
    if (!v) return std::nullopt;
    // Parsed before unsetenv, which may invalidate the pointer. The variable goes even when its
    // value is refused, so children don't inherit it.
    auto n = decimal(v);
    ::unsetenv(handed_lock_variable);
    // Descriptors 0 to 2 are the standard streams.
    if (!n || *n < 3 || *n > 0x7fffffff) return std::nullopt;
    return static_cast<int>(*n);
}

}  // namespace quorvane_desktop_lib
