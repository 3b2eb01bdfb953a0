#pragma once

#include <string>

namespace velmor::platform {

// An operating-system error number, shown as "<strerror text> (os error N)".
struct OsError {
    int code = 0;

    std::string text() const;
};

// The error of the last failed system call on this thread.
OsError last_os_error();

} // namespace velmor::platform
