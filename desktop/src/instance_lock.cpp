#include "instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace quorvane_desktop_lib {

InstanceLock InstanceLock::take(const std::filesystem::path& dir) {
    std::filesystem::path file = dir / instance_lock_name;
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) return InstanceLock(Outcome::Failed, -1);
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) return InstanceLock(Outcome::Taken, fd);
    Outcome o = errno == EWOULDBLOCK ? Outcome::HeldElse : Outcome::Failed;
    ::close(fd);
    return InstanceLock(o, -1);
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace quorvane_desktop_lib
