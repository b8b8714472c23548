#pragma once
// One desktop per user: a lock on a file in the data folder, taken before
// the engine opens and held for the life of the process. Two copies would
// each start the login projects, write the same run records and fight over
// server.json.

#include <filesystem>
#include <optional>

namespace quorvane_desktop_lib {

inline constexpr const char* instance_lock_name = "quorvane-desktop.lock";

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

    InstanceLock(InstanceLock&& o) noexcept : outcome_(o.outcome_), fd_(o.fd_) { o.fd_ = -1; }
    InstanceLock& operator=(InstanceLock&&) = delete;
    InstanceLock(const InstanceLock&) = delete;
    ~InstanceLock();

    Outcome outcome() const { return outcome_; }
    // The locked descriptor (close-on-exec), -1 unless taken.
    int fd() const { return outcome_ == Outcome::Taken ? fd_ : -1; }

private:
    InstanceLock(Outcome o, int fd) : outcome_(o), fd_(fd) {}
    Outcome outcome_;
    int fd_;
};

}  // namespace quorvane_desktop_lib
