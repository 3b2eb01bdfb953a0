#pragma once

#include "tests/support/forked_child.hpp"

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>

namespace velmor::testing {

// Another process holding an exclusive flock on `path` until released or the owner ends.
class LockHolder {
  public:
    explicit LockHolder(std::filesystem::path path)
        : path_(std::move(path)), child_([name = path_.c_str()](const ChildChannel& channel) {
              const int fd = ::open(name, O_RDWR | O_CREAT, 0600);
              if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
                  return 1;
              }
              channel.tell_parent();
              channel.wait_for_parent();
              return 0;
          }) {}

    // True once the child holds the lock.
    bool holding() const { return child_.wait_for_child(); }
    // Lets the child end; its exit code (0 when all went well).
    int release() {
        child_.tell_child();
        return child_.wait();
    }

  private:
    std::filesystem::path path_;
    ForkedChild child_;
};

} // namespace velmor::testing
