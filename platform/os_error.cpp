/*
 * Captures errno as a value and renders it as text.
 */
#include "platform/os_error.hpp"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

namespace velmor::platform {

std::string OsError::text() const {
    char buffer[256];
    // GNU strerror_r returns the message, which need not lie in buffer.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", message, code);
}

OsError last_os_error() {
    return OsError{errno};
}

} // namespace velmor::platform
