#pragma once
// One desktop per user: a lock on a file in the data folder, taken before
// the engine opens and held for the life of the process. Two copies would
// each start the login projects, write the same run records and fight over
// server.json.
//
// The holder keeps one line in the file, "<state> <pid>\n", so that a second
// start can tell a desktop that is shutting down (wait for it) from one that
// should answer (ask it to show its window). The update script holds the
// lock between the old program and the new one and marks it "installing";
// it hands the lock down on a descriptor named by QV_INSTANCE_LOCK_FD.
//
// A desktop that is ending writes its "stopping" mark again after each run
// it stopped, so the file's modification time tells a start that waits for
// it whether the shut-down still moves.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string_view>

namespace quorvane_desktop_lib {

inline constexpr const char* instance_lock_name = "quorvane-desktop.lock";
inline constexpr const char* handed_lock_variable = "QV_INSTANCE_LOCK_FD";

enum class LockState {
    Starting,    // the lock is taken, the desktop is not yet serving
    Running,     // state open, control server up, server.json written
    Stopping,    // its shut-down has begun
    Installing,  // the update script holds it between two programs
};

struct LockMark {
    LockState state = LockState::Running;
    pid_t pid = 0;  // 0: unknown
    // When the file was last written (its st_mtim); the epoch: unknown.
    std::chrono::system_clock::time_point written{};
};

// The mark's words as written in the file.
std::string_view lock_state_name(LockState s);
// The first line of the file. A torn, empty or unknown line (an older
// desktop writes none) reads as Running of an unknown pid.
LockMark parse_lock_mark(std::string_view text);

class InstanceLock {
public:
    enum class Outcome {
        Taken,     // this process is the one desktop
        HeldElse,  // another process holds it
        Failed,    // the file could not be opened or locked for another reason
    };

    // flock(LOCK_EX | LOCK_NB) on `dir`/quorvane-desktop.lock, made 0600. The
    // descriptor is close-on-exec, so no child keeps the lock after we end.
    static InstanceLock take(const std::filesystem::path& dir);

    // The lock handed down on descriptor `fd`: taken when `fd` is open, is
    // `dir`/quorvane-desktop.lock itself (device and inode) and can be locked
    // (flock succeeds on the description that already holds it). The
    // descriptor is made close-on-exec. Otherwise Failed, and a descriptor of
    // the lock file that cannot be locked is closed; any other is left alone.
    static InstanceLock adopt(const std::filesystem::path& dir, int fd);

    // The mark in `dir`/quorvane-desktop.lock as it reads now (see
    // parse_lock_mark), with the file's modification time; a missing file
    // reads as Running of an unknown pid.
    static LockMark read_mark(const std::filesystem::path& dir);

    InstanceLock(InstanceLock&& o) noexcept : outcome_(o.outcome_), error_(o.error_), fd_(o.fd_) { o.fd_ = -1; }
    InstanceLock& operator=(InstanceLock&&) = delete;
    InstanceLock(const InstanceLock&) = delete;
    ~InstanceLock();

    Outcome outcome() const { return outcome_; }
    // The errno of a Failed outcome.
    int error() const { return error_; }
    // The locked descriptor (Taken), else -1: the updater hands it to the
    // install script.
    int fd() const { return fd_; }

    // Rewrites the mark as "<state> <this pid>\n" through the locked
    // descriptor: the line first, then the file cut to it, so a reader never
    // finds it empty. Never drops the lock. The same mark written again
    // still moves the file's modification time. False when not Taken or the
    // write failed.
    bool write_mark(LockState s) const;

private:
    InstanceLock(Outcome o, int error, int fd) : outcome_(o), error_(error), fd_(fd) {}
    Outcome outcome_;
    int error_;
    int fd_;
};

std::ostream& operator<<(std::ostream& os, InstanceLock::Outcome o);
std::ostream& operator<<(std::ostream& os, LockState s);

// QV_INSTANCE_LOCK_FD as a descriptor number (3 or more), removed from the
// environment either way so that no project inherits it. Call before any
// thread starts: it changes the environment.
std::optional<int> take_handed_lock_fd();

}  // namespace quorvane_desktop_lib
