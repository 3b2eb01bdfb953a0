/*
 * Holds a `flock` lock for as long as its descriptor stays open, so closing the descriptor is what
 * releases it. The lock file itself stays on disk.
 */
#include "platform/instance_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmor::platform {

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
    // Leaves `other` without a descriptor, so its destructor cannot release the lock that has just
    // moved.
    other.fd_ = -1;
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::expected<InstanceLock, OsError> InstanceLock::try_take(const std::filesystem::path& path) {
    // O_NOFOLLOW makes the open fail when the name is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return std::unexpected(last_os_error());
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            // Saved first because `close` may change errno.
            const auto error = last_os_error();
            ::close(fd);
            return std::unexpected(error);
        }
    }
    return InstanceLock(fd, path);
}

} // namespace velmor::platform
