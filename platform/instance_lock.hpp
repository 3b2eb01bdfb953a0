#pragma once

#include "platform/os_error.hpp"

#include <expected>
#include <filesystem>

namespace velmor::platform {

// An exclusive lock on a lock file, held until the owner ends (or the process does).
class InstanceLock {
  public:
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // Creates the file (mode 0600) when missing and locks it without waiting. Fails with
    // EWOULDBLOCK while another owner, in this process or another, holds it.
    static std::expected<InstanceLock, OsError> try_take(const std::filesystem::path& path);

    const std::filesystem::path& path() const { return path_; }

  private:
    InstanceLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

} // namespace velmor::platform
